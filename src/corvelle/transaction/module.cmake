target_sources(corvelle_core PRIVATE
  src/corvelle/transaction/types.cpp)
