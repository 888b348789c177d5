target_sources(corvelle_core PRIVATE
  src/corvelle/parsers/amex.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/parsers_amex_test.cpp)
