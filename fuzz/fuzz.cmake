# One libFuzzer executable per fuzz/<name>_fuzzer.cpp; scripts/run-fuzz runs each on
# fuzz/corpus/<name>/ for a bounded time.
function(corvelle_add_fuzzer name)
  add_executable(${name}_fuzzer fuzz/${name}_fuzzer.cpp)
  target_link_libraries(${name}_fuzzer PRIVATE corvelle_core corvelle_warnings corvelle_sanitizers)
  target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${name}_fuzzer PRIVATE CORVELLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

corvelle_add_fuzzer(parser)
corvelle_add_fuzzer(text_rules)
corvelle_add_fuzzer(writers)
corvelle_add_fuzzer(pdf)

# The page bound at work in a reading child is no crash: the drawing bomb's second page is left
# out without a sanitizer report.
add_test(NAME pdf_fuzzer.PageBoundIsNoCrash
  COMMAND pdf_fuzzer ${PROJECT_SOURCE_DIR}/tests/fixtures/pages/drawing_bomb_page.pdf)
set_tests_properties(pdf_fuzzer.PageBoundIsNoCrash PROPERTIES
  LABELS fuzz FAIL_REGULAR_EXPRESSION "ERROR: |SUMMARY: ")
