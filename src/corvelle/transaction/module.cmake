target_sources(corvelle_core PRIVATE
  src/corvelle/transaction/normalizer.cpp
  src/corvelle/transaction/types.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/transaction_normalizer_test.cpp)
target_sources(corvelle_core PRIVATE
  src/corvelle/transaction/builder.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/transaction_builder_test.cpp)
