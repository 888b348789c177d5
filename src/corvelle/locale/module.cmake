target_sources(corvelle_core PRIVATE
  src/corvelle/locale/builtin_de_fr.cpp
  src/corvelle/locale/builtin_en.cpp
  src/corvelle/locale/builtin_zh.cpp
  src/corvelle/locale/registry.cpp
  src/corvelle/locale/types.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/locale_test.cpp)
target_sources(corvelle_core PRIVATE
  src/corvelle/locale/detector.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/locale_detector_test.cpp)
target_sources(corvelle_e2e_tests PRIVATE
  tests/e2e/locale_detector_test.cpp)
