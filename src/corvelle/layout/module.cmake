target_sources(corvelle_core PRIVATE
  src/corvelle/layout/builder.cpp
  src/corvelle/layout/classifier.cpp
  src/corvelle/layout/geometry.cpp
  src/corvelle/layout/month_names.cpp
  src/corvelle/layout/numbers.cpp
  src/corvelle/layout/types.cpp)
target_sources(corvelle_unit_tests PRIVATE
  tests/unit/layout_builder_test.cpp
  tests/unit/layout_classifier_test.cpp
  tests/unit/layout_geometry_test.cpp
  tests/unit/layout_types_test.cpp)
