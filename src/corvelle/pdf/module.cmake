target_sources(corvelle_core PRIVATE
  src/corvelle/pdf/document.cpp
  src/corvelle/pdf/drawing.cpp
  src/corvelle/pdf/isolation.cpp
  src/corvelle/pdf/page_children.cpp
  src/corvelle/pdf/page_model.cpp
  src/corvelle/pdf/pdfium.cpp
  src/corvelle/pdf/reading.cpp
  src/corvelle/pdf/render.cpp
  src/corvelle/pdf/spawner.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/pdf_isolation_test.cpp
  tests/unit/pdf_page_children_test.cpp
  tests/unit/pdf_page_model_test.cpp
  tests/unit/pdf_render_test.cpp)
target_sources(corvelle_e2e_tests PRIVATE
  tests/e2e/pdf_loader_test.cpp
  tests/e2e/pdf_reader_test.cpp
  tests/e2e/pdf_render_test.cpp)

# A library that lacks one PDFium function, for the library search's "passed over" path.
add_library(corvelle_fake_pdfium SHARED tests/e2e/fake_pdfium.cpp)
target_link_libraries(corvelle_fake_pdfium PRIVATE corvelle_warnings)
add_dependencies(corvelle_e2e_tests corvelle_fake_pdfium)
target_compile_definitions(corvelle_e2e_tests PRIVATE
  CORVELLE_FAKE_PDFIUM="$<TARGET_FILE:corvelle_fake_pdfium>")
