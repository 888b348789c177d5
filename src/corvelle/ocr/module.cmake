# OpenCV's CMake package files come only with the whole libopencv-dev; the two component packages
# we install (core, imgproc) ship headers and libraries, so those are found directly.
find_path(CORVELLE_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(CORVELLE_OPENCV_CORE opencv_core REQUIRED)
find_library(CORVELLE_OPENCV_IMGPROC opencv_imgproc REQUIRED)

target_sources(corvelle_core PRIVATE
  src/corvelle/ocr/char_dict.cpp
  src/corvelle/ocr/detection.cpp
  src/corvelle/ocr/detector.cpp
  src/corvelle/ocr/engine.cpp
  src/corvelle/ocr/image.cpp
  src/corvelle/ocr/onnx_runtime.cpp
  src/corvelle/ocr/optimized_model.cpp
  src/corvelle/ocr/provider.cpp
  src/corvelle/ocr/ppocr_engine.cpp
  src/corvelle/ocr/recognition.cpp
  src/corvelle/ocr/region_crop.cpp
  src/corvelle/ocr/skew.cpp
  src/corvelle/ocr/tensor.cpp
  src/corvelle/ocr/worker_pool.cpp)
target_include_directories(corvelle_core SYSTEM PRIVATE ${CORVELLE_OPENCV_INCLUDE_DIR})
target_link_libraries(corvelle_core PRIVATE ${CORVELLE_OPENCV_IMGPROC} ${CORVELLE_OPENCV_CORE})

# The hash that files optimised models under the source they were made from.
find_path(CORVELLE_XXHASH_INCLUDE_DIR xxhash.h REQUIRED)
find_library(CORVELLE_XXHASH xxhash REQUIRED)
target_include_directories(corvelle_core SYSTEM PRIVATE ${CORVELLE_XXHASH_INCLUDE_DIR})
target_link_libraries(corvelle_core PRIVATE ${CORVELLE_XXHASH})

# Saves the optimised form of the installed models for this machine; every build checks them,
# which costs a hash of each model when they are in place.
add_executable(corvelle-prepare-models src/prepare_models.cpp)
target_link_libraries(corvelle-prepare-models PRIVATE corvelle_core corvelle_warnings
                      corvelle_sanitizers)
add_custom_target(corvelle_optimized_models ALL
  COMMAND corvelle-prepare-models ${PROJECT_SOURCE_DIR}/models/ppocr
  COMMENT "Preparing the optimized models in models/ppocr/optimized")
add_dependencies(corvelle_optimized_models corvelle)

target_sources(corvelle_unit_tests PRIVATE
  tests/unit/ocr_char_dict_test.cpp
  tests/unit/ocr_detection_test.cpp
  tests/unit/ocr_detector_test.cpp
  tests/unit/ocr_engine_test.cpp
  tests/unit/ocr_float_cast_test.cpp
  tests/unit/ocr_image_test.cpp
  tests/unit/ocr_optimized_model_test.cpp
  tests/unit/ocr_provider_test.cpp
  tests/unit/ocr_recognition_test.cpp
  tests/unit/ocr_skew_test.cpp
  tests/unit/ocr_worker_pool_test.cpp)

# An ONNX Runtime stand-in that is too old, for the library checks.
add_library(corvelle_fake_onnxruntime MODULE tests/e2e/fake_onnxruntime.cpp)
target_link_libraries(corvelle_fake_onnxruntime PRIVATE corvelle_warnings)
target_sources(corvelle_e2e_tests PRIVATE
  tests/e2e/ocr_construction_test.cpp
  tests/e2e/ocr_engine_test.cpp
  tests/e2e/ocr_poor_scan_test.cpp
  tests/e2e/ocr_provider_test.cpp
  tests/e2e/optimized_models_test.cpp)
target_compile_definitions(corvelle_e2e_tests PRIVATE
  CORVELLE_FAKE_ORT="$<TARGET_FILE:corvelle_fake_onnxruntime>")
add_dependencies(corvelle_e2e_tests corvelle_fake_onnxruntime corvelle-prepare-models)
target_compile_definitions(corvelle_e2e_tests PRIVATE
  CORVELLE_PREPARE_BINARY="$<TARGET_FILE:corvelle-prepare-models>")

find_package(benchmark REQUIRED)
add_executable(corvelle_bench_ocr bench/ocr_bench.cpp)
target_include_directories(corvelle_bench_ocr SYSTEM PRIVATE ${CORVELLE_OPENCV_INCLUDE_DIR})
target_link_libraries(corvelle_bench_ocr PRIVATE corvelle_core benchmark::benchmark
                      ${CORVELLE_OPENCV_CORE} corvelle_warnings)
target_compile_definitions(corvelle_bench_ocr PRIVATE CORVELLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

add_executable(corvelle_bench_ocr_accuracy bench/ocr_accuracy.cpp)
target_include_directories(corvelle_bench_ocr_accuracy SYSTEM PRIVATE
                           ${CORVELLE_OPENCV_INCLUDE_DIR})
target_link_libraries(corvelle_bench_ocr_accuracy PRIVATE corvelle_core ${CORVELLE_OPENCV_IMGPROC}
                      ${CORVELLE_OPENCV_CORE} corvelle_warnings)
