target_sources(corvelle_core PRIVATE
  src/corvelle/output/csv.cpp
  src/corvelle/output/file.cpp
  src/corvelle/output/json.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/output_test.cpp)
target_sources(corvelle_e2e_tests PRIVATE
  tests/e2e/output_file_test.cpp)
