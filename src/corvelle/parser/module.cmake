target_sources(corvelle_core PRIVATE
  src/corvelle/parser/config.cpp
  src/corvelle/parser/table_records.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/parser_config_test.cpp
  tests/unit/parser_table_records_test.cpp)

# Month names of the table parser.
target_sources(corvelle_core PRIVATE
  src/corvelle/parser/table_months.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/parser_table_months_test.cpp)
