target_sources(corvelle_core PRIVATE
  src/corvelle/parser/config.cpp
  src/corvelle/parser/detector.cpp
  src/corvelle/parser/generic.cpp
  src/corvelle/parser/generic_columns.cpp
  src/corvelle/parser/generic_header.cpp
  src/corvelle/parser/generic_period.cpp
  src/corvelle/parser/generic_rows.cpp
  src/corvelle/parser/generic_sections.cpp
  src/corvelle/parser/hooks.cpp
  src/corvelle/parser/ocr_amounts.cpp
  src/corvelle/parser/table_cells.cpp
  src/corvelle/parser/table_columns.cpp
  src/corvelle/parser/table_header.cpp
  src/corvelle/parser/table_months.cpp
  src/corvelle/parser/table_records.cpp
  src/corvelle/parser/table_rows.cpp
  src/corvelle/parser/table_rules.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/parser_config_test.cpp
  tests/unit/parser_detector_test.cpp
  tests/unit/parser_generic_test.cpp
  tests/unit/parser_generic_columns_test.cpp
  tests/unit/parser_generic_header_test.cpp
  tests/unit/parser_generic_period_test.cpp
  tests/unit/parser_generic_rows_test.cpp
  tests/unit/parser_generic_sections_test.cpp
  tests/unit/parser_ocr_amounts_test.cpp
  tests/unit/parser_table_cells_test.cpp
  tests/unit/parser_table_columns_test.cpp
  tests/unit/parser_table_header_test.cpp
  tests/unit/parser_table_months_test.cpp
  tests/unit/parser_table_records_test.cpp
  tests/unit/parser_table_rows_test.cpp)
target_sources(corvelle_e2e_tests PRIVATE
  tests/e2e/parser_header_test.cpp
  tests/e2e/parser_statements_test.cpp)
