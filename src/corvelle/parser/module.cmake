target_sources(corvelle_core PRIVATE
  src/corvelle/parser/config.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/parser_config_test.cpp)
