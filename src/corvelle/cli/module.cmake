target_sources(corvelle_core PRIVATE
  src/corvelle/cli/app.cpp
  src/corvelle/cli/args.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/cli_test.cpp)
target_sources(corvelle_e2e_tests PRIVATE
  tests/e2e/cli_binary_test.cpp
  tests/e2e/runtime_libraries_test.cpp)
