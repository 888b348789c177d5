#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ONNX Runtime, opened at run time: the library search, the shared environment and model sessions
// that run one float tensor through a model.
namespace corvelle::ocr {

// A dense row-major array of 32-bit floats with its shape.
struct FloatTensor {
  std::vector<std::int64_t> shape;
  std::vector<float> data;
};

// A float tensor read where it lies: valid while what holds it (a FloatTensor or an OnnxOutput)
// lives.
struct FloatView {
  std::span<const std::int64_t> shape;
  std::span<const float> data;

  FloatView(std::span<const std::int64_t> shape_of, std::span<const float> data_of)
      : shape(shape_of), data(data_of) {}
  FloatView(const FloatTensor& tensor)  // NOLINT(google-explicit-constructor): a view of it
      : shape(tensor.shape), data(tensor.data) {}
};

class OrtRuntime;

// One float output of a model run, left where ONNX Runtime put it (a recognition output is about a
// megabyte a region: copying it out costs more than decoding it); released when this goes.
class OnnxOutput {
 public:
  OnnxOutput(OnnxOutput&&) noexcept;
  OnnxOutput& operator=(OnnxOutput&&) noexcept;
  ~OnnxOutput();

  FloatView view() const { return {shape_, data_}; }

 private:
  friend class OnnxSession;
  struct Value;
  OnnxOutput(std::unique_ptr<Value> value, std::vector<std::int64_t> shape,
             std::span<const float> data);

  std::unique_ptr<Value> value_;
  std::vector<std::int64_t> shape_;
  std::span<const float> data_;
};

// The library file to open for `name` (ORT_DYLIB_PATH or the default name): an absolute path
// unchanged; otherwise the file of that name in `exe_dir` when one exists there, else `name` for
// the system loader's own search.
std::string resolve_ort_library_path(const std::string& name, const std::filesystem::path& exe_dir);

// ONNX Runtime's own log severity for a value of ORT_LOG (absent when unset or not UTF-8).
int ort_log_severity(const std::optional<std::string>& value);

// Whether a version text such as "1.23.2" is 1.23 or later (its second dot-separated component,
// a decimal number, at least 23).
bool ort_version_supported(std::string_view version);

// Opens the library at `path` and fetches its API table; throws Error naming the path with the
// cause. The process-wide runtime is opened once through `ort_runtime_or_exit`.
class OrtRuntime;
std::shared_ptr<const OrtRuntime> open_ort_runtime(const std::string& path);

// The process-wide runtime, opened on first use from ORT_DYLIB_PATH or "libonnxruntime.so" and
// kept for the rest of the process. When it cannot be opened the run cannot go on: the error is
// reported on standard error like any other and the process ends with status 1.
const OrtRuntime& ort_runtime_or_exit();

// One model loaded into ONNX Runtime, with graph optimisation level 3 (or its optimised form,
// prepared on this machine, as it is), an explicit intra-op thread count, memory patterns off
// (inputs change shape from run to run, and a pattern kept for every shape only grows the arena)
// and pool threads that wait without spinning; defaults otherwise. `run` may be called from
// several threads at once.
class OnnxSession {
 public:
  // Loads `model`; each run spreads its operators over `intra_op_threads` threads (the calling
  // one included). Throws Error: ONNX Runtime's message when the session options fail, else
  // `failure_message` with ONNX Runtime's message as its cause.
  static OnnxSession open(const std::filesystem::path& model, const std::string& failure_message,
                          int intra_op_threads);

  OnnxSession(OnnxSession&&) noexcept;
  OnnxSession& operator=(OnnxSession&&) noexcept;
  ~OnnxSession();

  // Runs `input` through the model's first input and returns the output named `output_name`.
  // Throws Error: "Failed to create input tensor" (ONNX Runtime's message as cause), ONNX
  // Runtime's message when the run fails, or a message when the output is not a float tensor.
  OnnxOutput run(const FloatTensor& input, const char* output_name);

  // The shape the model declares for its output named `output_name`, a dimension that is only
  // known at run time as -1. Throws Error when the model has no such output.
  std::vector<std::int64_t> declared_output_shape(const char* output_name) const;

 private:
  struct State;
  explicit OnnxSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Where `OnnxSession::open` finds the optimised form of a model, and whether it was written now.
struct PreparedModel {
  std::filesystem::path path;
  bool written;
};

// Saves the graph ONNX Runtime makes of `model` on this machine where `OnnxSession::open` loads
// it in the model's place, unless a sound one is there already (see optimized_model.hpp); damaged
// ones are replaced. Throws Error "Failed to prepare the optimized form of <model>" with the
// cause.
PreparedModel prepare_optimized_model(const std::filesystem::path& model);

}  // namespace corvelle::ocr
