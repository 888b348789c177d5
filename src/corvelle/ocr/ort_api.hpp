/*
 * Declares the opaque handle types, constants and function-pointer types needed to call the
 * runtime's C interface without its header. Control starts from a `GetApiBaseFn` found in the
 * opened library: it gives an `OrtApiBase`, whose `GetApi(kApiVersion)` returns the API table.
 * Each needed function is then read from that table at its `Slot` index and called through the
 * `Fn` alias of the same name. Most calls return an `OrtStatus*`; the status is read with
 * `kGetErrorMessage` and freed through `kReleaseStatus`.
 */
#pragma once

// Our own declarations of the slice of the ONNX Runtime C interface that we call. The library is
// opened at run time; no header of it exists here. Included only by onnx_runtime.cpp.

#include <cstddef>
#include <cstdint>

namespace corvelle::ocr::ort {

// Opaque handles: they are only ever passed by pointer, so incomplete declarations are enough, and
// their layouts stay the runtime's own.
struct OrtApi;
struct OrtEnv;
struct OrtStatus;
struct OrtSession;
struct OrtSessionOptions;
struct OrtMemoryInfo;
struct OrtValue;
struct OrtRunOptions;
struct OrtAllocator;
struct OrtTensorTypeAndShapeInfo;
struct OrtTypeInfo;

// This layout is read straight from the pointer the library returns, so its two fields must keep
// this order and these signatures. `GetApi` returns null when the library does not offer the
// requested API version.
struct OrtApiBase {
  const OrtApi* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

using GetApiBaseFn = const OrtApiBase* (*)();

// The version passed to `GetApi`; the slot indices below are positions in the table of this
// version.
constexpr std::uint32_t kApiVersion = 23;

// Severity levels in the runtime's own numbering, given as the `level` argument of `CreateEnv`.
constexpr int kLoggingVerbose = 0;
constexpr int kLoggingInfo = 1;
constexpr int kLoggingWarning = 2;
constexpr int kLoggingError = 3;
constexpr int kLoggingFatal = 4;

// `kElementFloat` is the ONNX element type code for 32-bit floats, passed to
// `CreateTensorWithDataAsOrtValue` and compared with `GetTensorElementType`. The other two are the
// `allocator_type` and `mem_type` arguments of `CreateCpuMemoryInfo`.
constexpr int kElementFloat = 1;
constexpr int kArenaAllocator = 1;
constexpr int kMemTypeDefault = 0;

// Slot indices of the functions in the API table (an array of function pointers).
enum Slot : std::size_t {
  // Each value is explicit, so the order of the entries carries no meaning, but each value must be
  // the function's exact position in the table. A different index would call another function
  // through this signature.
  kGetErrorMessage = 2,
  kCreateEnv = 3,
  kDisableTelemetryEvents = 6,
  kCreateSession = 7,
  kCreateSessionFromArray = 8,
  kRun = 9,
  kCreateSessionOptions = 10,
  kSetOptimizedModelFilePath = 11,
  kDisableMemPattern = 17,
  kSetSessionGraphOptimizationLevel = 23,
  kSetIntraOpNumThreads = 24,
  kSessionGetOutputCount = 31,
  kSessionGetOutputTypeInfo = 34,
  kSessionGetInputName = 36,
  kSessionGetOutputName = 37,
  kCreateTensorWithDataAsOrtValue = 49,
  kIsTensor = 50,
  kCastTypeInfoToTensorInfo = 55,
  kGetTensorMutableData = 51,
  kGetTensorElementType = 60,
  kGetDimensionsCount = 61,
  kGetDimensions = 62,
  kGetTensorShapeElementCount = 64,
  kGetTensorTypeAndShape = 65,
  kCreateCpuMemoryInfo = 69,
  kAllocatorFree = 76,
  kGetAllocatorWithDefaultOptions = 78,
  // The Release slots all share the form `void (*)(T*)`, so one cast pattern serves for each
  // handle type.
  kReleaseEnv = 92,
  kReleaseStatus = 93,
  kReleaseMemoryInfo = 94,
  kReleaseSession = 95,
  kReleaseValue = 96,
  kReleaseTypeInfo = 98,
  kReleaseTensorTypeAndShapeInfo = 99,
  kReleaseSessionOptions = 100,
  // This slot lies far beyond the others, so it exists only in tables of a version that reaches
  // that far.
  kAddSessionConfigEntry = 130,
};

using GetErrorMessageFn = const char* (*)(const OrtStatus*);
using CreateEnvFn = OrtStatus* (*)(int level, const char* logid, OrtEnv** out);
using DisableTelemetryEventsFn = OrtStatus* (*)(const OrtEnv*);
using CreateSessionFn = OrtStatus* (*)(const OrtEnv*, const char* model_path,
                                       const OrtSessionOptions*, OrtSession** out);
using CreateSessionFromArrayFn = OrtStatus* (*)(const OrtEnv*, const void* model_data,
                                                std::size_t model_data_length,
                                                const OrtSessionOptions*, OrtSession** out);
using RunFn = OrtStatus* (*)(OrtSession*, const OrtRunOptions*, const char* const* input_names,
                             const OrtValue* const* inputs, std::size_t input_len,
                             const char* const* output_names, std::size_t output_names_len,
                             OrtValue** outputs);
using CreateSessionOptionsFn = OrtStatus* (*)(OrtSessionOptions** out);
using SetOptimizedModelFilePathFn = OrtStatus* (*)(OrtSessionOptions*, const char* path);
using DisableMemPatternFn = OrtStatus* (*)(OrtSessionOptions*);
using SetSessionGraphOptimizationLevelFn = OrtStatus* (*)(OrtSessionOptions*, int level);
using SetIntraOpNumThreadsFn = OrtStatus* (*)(OrtSessionOptions*, int intra_op_num_threads);
using SessionGetInputNameFn = OrtStatus* (*)(const OrtSession*, std::size_t index, OrtAllocator*,
                                             char** value);
using SessionGetOutputCountFn = OrtStatus* (*)(const OrtSession*, std::size_t* out);
using SessionGetOutputTypeInfoFn = OrtStatus* (*)(const OrtSession*, std::size_t index,
                                                  OrtTypeInfo** out);
using SessionGetOutputNameFn = OrtStatus* (*)(const OrtSession*, std::size_t index, OrtAllocator*,
                                              char** value);
using CastTypeInfoToTensorInfoFn = OrtStatus* (*)(const OrtTypeInfo*,
                                                  const OrtTensorTypeAndShapeInfo** out);
using CreateTensorWithDataAsOrtValueFn = OrtStatus* (*)(const OrtMemoryInfo*, void* data,
                                                        std::size_t data_bytes,
                                                        const std::int64_t* shape,
                                                        std::size_t shape_len, int element_type,
                                                        OrtValue** out);
using IsTensorFn = OrtStatus* (*)(const OrtValue*, int* out);
using GetTensorMutableDataFn = OrtStatus* (*)(OrtValue*, void** out);
using GetTensorElementTypeFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, int* out);
using GetDimensionsCountFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);
using GetDimensionsFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::int64_t* values,
                                       std::size_t length);
using GetTensorShapeElementCountFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*,
                                                    std::size_t* out);
using GetTensorTypeAndShapeFn = OrtStatus* (*)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);
using CreateCpuMemoryInfoFn = OrtStatus* (*)(int allocator_type, int mem_type, OrtMemoryInfo** out);
using AddSessionConfigEntryFn = OrtStatus* (*)(OrtSessionOptions*, const char* config_key,
                                               const char* config_value);
using AllocatorFreeFn = OrtStatus* (*)(OrtAllocator*, void* p);
using GetAllocatorWithDefaultOptionsFn = OrtStatus* (*)(OrtAllocator** out);
// Every Release slot has the form void (*)(T*).
using ReleaseStatusFn = void (*)(OrtStatus*);

}  // namespace corvelle::ocr::ort
