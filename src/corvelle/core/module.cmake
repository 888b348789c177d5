target_sources(corvelle_core PRIVATE
  src/corvelle/core/date.cpp
  src/corvelle/core/debug_format.cpp
  src/corvelle/core/decimal.cpp
  src/corvelle/core/error.cpp
  src/corvelle/core/file.cpp
  src/corvelle/core/heap.cpp
  src/corvelle/core/log.cpp
  src/corvelle/core/text.cpp
  src/corvelle/core/unicode.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/core_date_test.cpp
  tests/unit/core_debug_format_test.cpp
  tests/unit/core_decimal_test.cpp
  tests/unit/core_error_test.cpp
  tests/unit/core_file_test.cpp
  tests/unit/core_heap_test.cpp
  tests/unit/core_log_test.cpp
  tests/unit/core_unicode_test.cpp)
