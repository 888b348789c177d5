#include "corvelle/ocr/onnx_runtime.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"
#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/ocr/optimized_model.hpp"
#include "corvelle/ocr/ort_api.hpp"

namespace corvelle::ocr {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "corvelle::ocr";
constexpr const char* kLibraryVariable = "ORT_DYLIB_PATH";
constexpr const char* kLogVariable = "ORT_LOG";
constexpr const char* kDefaultLibrary = "libonnxruntime.so";
constexpr const char* kEnvironmentName = "default";
constexpr int kMinimumMinorVersion = 23;
constexpr int kGraphOptimizationLevel = 3;
// An optimised model is loaded as it was saved: optimising it again would only cost time.
constexpr int kNoOptimization = 0;
// Far above any OCR model; a larger file is refused rather than read whole.
constexpr std::uint64_t kMaxModelBytes = std::uint64_t{1} << 30;
// Readable by whoever runs the program, like the models beside it.
constexpr mode_t kKeptFileMode = 0644;
// Idle pool threads sleep instead of busy-waiting for the next operator: the waiting burns CPU
// that other work on the machine (or another page's recognition) could use, for no gain in time.
constexpr std::array<const char*, 2> kNoSpinningEntries = {"session.intra_op.allow_spinning",
                                                           "session.inter_op.allow_spinning"};

struct ConfigEntry {
  const char* key;
  const char* value;
};
// Optimised models are kept in ONNX Runtime's own format, whatever the name they are saved under.
constexpr ConfigEntry kSavedInOrtFormat = {"session.save_model_format", "ORT"};
// A kept model is read in ONNX Runtime's own format, its graph and weights used where they lie in
// the mapped file instead of parsed and copied: most of what making a session cost.
constexpr std::array<ConfigEntry, 3> kKeptModelEntries = {
    {{"session.load_model_format", "ORT"},
     {"session.use_ort_model_bytes_directly", "1"},
     {"session.use_ort_model_bytes_for_initializers", "1"}}};

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !unicode::is_valid_utf8(value)) {
    return std::nullopt;
  }
  return std::string(value);
}

}  // namespace

class OrtRuntime {
 public:
  OrtRuntime(const ort::OrtApi* api, std::string version)
      : api_(api), version_(std::move(version)) {}
  OrtRuntime(const OrtRuntime&) = delete;
  OrtRuntime& operator=(const OrtRuntime&) = delete;

  template <class Fn>
  Fn slot(ort::Slot index) const {
    const auto* table = reinterpret_cast<void* const*>(api_);
    return reinterpret_cast<Fn>(table[index]);
  }

  // Throws Error with the status's message when `status` reports a failure; always releases it.
  void check(ort::OrtStatus* status) const {
    if (status != nullptr) {
      throw Error(take_message(status));
    }
  }

  // The failure message of `status` (not null), copied before the status is released.
  std::string take_message(ort::OrtStatus* status) const {
    const auto release = [this](ort::OrtStatus* owned) {
      slot<ort::ReleaseStatusFn>(ort::kReleaseStatus)(owned);
    };
    const std::unique_ptr<ort::OrtStatus, decltype(release)> owner(status, release);
    const char* message = slot<ort::GetErrorMessageFn>(ort::kGetErrorMessage)(status);
    return message != nullptr ? message : "ONNX Runtime reported a failure without a message";
  }

  const std::string& version() const { return version_; }

 private:
  const ort::OrtApi* api_;
  std::string version_;
};

namespace {

template <class T, ort::Slot kRelease>
struct Releaser {
  const OrtRuntime* runtime;
  void operator()(T* handle) const noexcept { runtime->slot<void (*)(T*)>(kRelease)(handle); }
};

using EnvPtr = std::unique_ptr<ort::OrtEnv, Releaser<ort::OrtEnv, ort::kReleaseEnv>>;
using SessionPtr =
    std::unique_ptr<ort::OrtSession, Releaser<ort::OrtSession, ort::kReleaseSession>>;
using SessionOptionsPtr =
    std::unique_ptr<ort::OrtSessionOptions,
                    Releaser<ort::OrtSessionOptions, ort::kReleaseSessionOptions>>;
using MemoryInfoPtr =
    std::unique_ptr<ort::OrtMemoryInfo, Releaser<ort::OrtMemoryInfo, ort::kReleaseMemoryInfo>>;
using ValuePtr = std::unique_ptr<ort::OrtValue, Releaser<ort::OrtValue, ort::kReleaseValue>>;
using TypeInfoPtr =
    std::unique_ptr<ort::OrtTypeInfo, Releaser<ort::OrtTypeInfo, ort::kReleaseTypeInfo>>;
using TypeAndShapePtr =
    std::unique_ptr<ort::OrtTensorTypeAndShapeInfo,
                    Releaser<ort::OrtTensorTypeAndShapeInfo, ort::kReleaseTensorTypeAndShapeInfo>>;

// The environment shared by all live sessions; released with the last of them.
std::shared_ptr<ort::OrtEnv> shared_environment(const OrtRuntime& runtime) {
  static std::mutex mutex;
  static std::weak_ptr<ort::OrtEnv> current;
  const std::lock_guard lock(mutex);
  if (auto env = current.lock()) {
    return env;
  }
  ort::OrtEnv* raw = nullptr;
  runtime.check(runtime.slot<ort::CreateEnvFn>(ort::kCreateEnv)(
      ort_log_severity(environment(kLogVariable)), kEnvironmentName, &raw));
  EnvPtr env(raw, {&runtime});
  runtime.check(runtime.slot<ort::DisableTelemetryEventsFn>(ort::kDisableTelemetryEvents)(raw));
  std::shared_ptr<ort::OrtEnv> shared(env.release(), env.get_deleter());
  current = shared;
  return shared;
}

// Throws Error with ONNX Runtime's message.
void add_entry(const OrtRuntime& rt, ort::OrtSessionOptions* options, const ConfigEntry& entry) {
  rt.check(rt.slot<ort::AddSessionConfigEntryFn>(ort::kAddSessionConfigEntry)(options, entry.key,
                                                                              entry.value));
}

// Session options with our settings, graph optimisation `level`, and the optimised model saved
// to `save_to` when it is given. Throws Error with ONNX Runtime's message. A new setting that
// changes the graph ONNX Runtime makes needs a new format in optimized_model.cpp, so that files
// kept from before are no longer found.
SessionOptionsPtr session_options(const OrtRuntime& rt, int level, int intra_op_threads,
                                  const char* save_to = nullptr) {
  ort::OrtSessionOptions* raw_options = nullptr;
  rt.check(rt.slot<ort::CreateSessionOptionsFn>(ort::kCreateSessionOptions)(&raw_options));
  SessionOptionsPtr options(raw_options, {&rt});
  rt.check(rt.slot<ort::SetSessionGraphOptimizationLevelFn>(ort::kSetSessionGraphOptimizationLevel)(
      raw_options, level));
  rt.check(rt.slot<ort::SetIntraOpNumThreadsFn>(ort::kSetIntraOpNumThreads)(raw_options,
                                                                            intra_op_threads));
  rt.check(rt.slot<ort::DisableMemPatternFn>(ort::kDisableMemPattern)(raw_options));
  for (const char* key : kNoSpinningEntries) {
    add_entry(rt, raw_options, {key, "0"});
  }
  if (save_to != nullptr) {
    rt.check(rt.slot<ort::SetOptimizedModelFilePathFn>(ort::kSetOptimizedModelFilePath)(raw_options,
                                                                                        save_to));
    add_entry(rt, raw_options, kSavedInOrtFormat);
  }
  return options;
}

// The model at `path` loaded with `options`. Throws Error `failure_message` with ONNX Runtime's
// message as its cause.
SessionPtr load_session(const OrtRuntime& rt, const ort::OrtEnv* env, const fs::path& path,
                        const SessionOptionsPtr& options, const std::string& failure_message) {
  ort::OrtSession* raw_session = nullptr;
  if (auto* status = rt.slot<ort::CreateSessionFn>(ort::kCreateSession)(
          env, path.c_str(), options.get(), &raw_session)) {
    throw Error(failure_message, {rt.take_message(status)});
  }
  return SessionPtr(raw_session, {&rt});
}

// A session of the kept optimised model `bytes`, which it uses where they lie: they must outlive
// it. Throws Error `failure_message` with ONNX Runtime's message as its cause.
SessionPtr load_kept_session(const OrtRuntime& rt, const ort::OrtEnv* env, std::string_view bytes,
                             int intra_op_threads, const std::string& failure_message) {
  const SessionOptionsPtr options = session_options(rt, kNoOptimization, intra_op_threads);
  for (const ConfigEntry& entry : kKeptModelEntries) {
    add_entry(rt, options.get(), entry);
  }
  ort::OrtSession* raw_session = nullptr;
  if (auto* status = rt.slot<ort::CreateSessionFromArrayFn>(ort::kCreateSessionFromArray)(
          env, bytes.data(), bytes.size(), options.get(), &raw_session)) {
    throw Error(failure_message, {rt.take_message(status)});
  }
  return SessionPtr(raw_session, {&rt});
}

// What an optimised model made here and now would be filed under, besides its source.
optimized_model::Maker this_maker(const OrtRuntime& rt) {
  static const std::string cpu = optimized_model::cpu_signature();
  return {rt.version(), kGraphOptimizationLevel, cpu};
}

std::filesystem::path executable_directory() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    throw Error("Failed to determine the directory of the running executable",
                {fmt::format("{} (os error {})", error.message(), error.value())});
  }
  return exe.parent_path();
}

}  // namespace

std::string resolve_ort_library_path(const std::string& name,
                                     const std::filesystem::path& exe_dir) {
  if (name.starts_with('/')) {
    return name;
  }
  const auto joined = exe_dir / name;
  std::error_code error;
  if (std::filesystem::exists(joined, error)) {
    return joined.string();
  }
  return name;
}

int ort_log_severity(const std::optional<std::string>& value) {
  if (value == "verbose") {
    return ort::kLoggingVerbose;
  }
  if (value == "info") {
    return ort::kLoggingInfo;
  }
  if (value == "warning") {
    return ort::kLoggingWarning;
  }
  if (value == "fatal") {
    return ort::kLoggingFatal;
  }
  return ort::kLoggingError;
}

bool ort_version_supported(std::string_view version) {
  const auto first_dot = version.find('.');
  if (first_dot == std::string_view::npos) {
    return false;
  }
  std::string_view minor = version.substr(first_dot + 1);
  minor = minor.substr(0, minor.find('.'));
  unsigned long long number = 0;
  const auto [end, error] = std::from_chars(minor.data(), minor.data() + minor.size(), number);
  if (error != std::errc() || end != minor.data() + minor.size() || minor.empty()) {
    return false;
  }
  return number >= kMinimumMinorVersion;
}

std::shared_ptr<const OrtRuntime> open_ort_runtime(const std::string& path) {
  const auto fail = [&](std::string cause) {
    return Error(fmt::format("Failed to load ONNX Runtime from {}", path), {std::move(cause)});
  };
  void* library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    throw fail(reason != nullptr ? reason : "the library could not be opened");
  }
  // Never closed: a loaded runtime may have started threads of its own, and it stays for the
  // rest of the process.
  const auto get_api_base = reinterpret_cast<ort::GetApiBaseFn>(::dlsym(library, "OrtGetApiBase"));
  if (get_api_base == nullptr) {
    throw fail("the library does not export OrtGetApiBase");
  }
  const ort::OrtApiBase* base = get_api_base();
  const char* version = base != nullptr ? base->GetVersionString() : nullptr;
  const std::string version_text = version != nullptr ? version : "";
  if (!ort_version_supported(version_text)) {
    throw fail(fmt::format("ONNX Runtime version {} found, but 1.{} or later is required",
                           version_text.empty() ? "unknown" : version_text, kMinimumMinorVersion));
  }
  const ort::OrtApi* api = base->GetApi(ort::kApiVersion);
  if (api == nullptr) {
    throw fail(fmt::format("ONNX Runtime {} does not provide API version {}", version_text,
                           ort::kApiVersion));
  }
  return std::make_shared<const OrtRuntime>(api, version_text);
}

namespace {

[[noreturn]] void report_and_exit(const Error& error) {
  std::fflush(stdout);
  std::fputs(format_error_report(error).c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

const OrtRuntime& ort_runtime_or_exit() {
  static const std::shared_ptr<const OrtRuntime> runtime = [] {
    const auto value = environment(kLibraryVariable);
    const std::string name = value && !value->empty() ? *value : std::string(kDefaultLibrary);
    std::string path = name;
    if (!name.starts_with('/')) {
      try {
        path = resolve_ort_library_path(name, executable_directory());
      } catch (const Error& error) {
        report_and_exit(error.context(fmt::format("Failed to load ONNX Runtime from {}", name)));
      }
    }
    try {
      return open_ort_runtime(path);
    } catch (const Error& error) {
      report_and_exit(error);
    }
  }();
  return *runtime;
}

struct OnnxSession::State {
  const OrtRuntime* runtime;
  std::shared_ptr<ort::OrtEnv> env;
  // The kept model a session reads in place; released after it.
  std::optional<file::Mapping> kept_bytes;
  SessionPtr session;
  MemoryInfoPtr memory_info;
  std::string input_name;
};

OnnxSession::OnnxSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
OnnxSession::OnnxSession(OnnxSession&&) noexcept = default;
OnnxSession& OnnxSession::operator=(OnnxSession&&) noexcept = default;
OnnxSession::~OnnxSession() = default;

OnnxSession OnnxSession::open(const std::filesystem::path& model,
                              const std::string& failure_message, int intra_op_threads) {
  // ONNX Runtime reads the model to its end: a pipe would block the run and a device feed it
  // without end.
  try {
    file::require_regular_file(model);
  } catch (const Error& refused) {
    throw Error(fmt::format("{} ({})", failure_message, refused.message()));
  }
  const OrtRuntime& rt = ort_runtime_or_exit();
  auto state = std::make_unique<State>();
  state->runtime = &rt;
  state->env = shared_environment(rt);

  // Its optimised form gives the same session, faster; a kept file that does not load (damaged
  // since) leaves the source to load as if it were not there.
  if (auto kept = optimized_model::find(model, this_maker(rt))) {
    try {
      // Sessions from kept files are made one at a time: made at once, they contend for a lock
      // inside ONNX Runtime. Measured on an 8-core virtual machine, kept files used in place and
      // the heap in huge pages, 40 alternated runs of the 1-page text statement each: 0.285 s of
      // wall and 0.440 s of CPU time at once, 0.220 s and 0.272 s in turn. A session that is
      // optimised as it loads is long work that runs well beside the other, and is not held.
      static std::mutex one_at_a_time;
      const std::lock_guard held(one_at_a_time);
      state->session = load_kept_session(rt, state->env.get(), kept->bytes.bytes(),
                                         intra_op_threads, failure_message);
      state->kept_bytes.emplace(std::move(kept->bytes));
      // The session has copied out the weights it lays out anew for this processor, most of the
      // file; the little it reads in place later is read in again then. A scan's peak memory is
      // some 4 MiB lower.
      state->kept_bytes->release_resident();
      log::trace(kTarget, "Loaded the optimized form {} of {}", kept->path.string(),
                 model.string());
    } catch (const Error& error) {
      log::trace(kTarget, "The optimized form {} of {} did not load: {}", kept->path.string(),
                 model.string(), fmt::join(error.causes(), "; "));
    }
  }
  if (state->session == nullptr) {
    state->session = load_session(rt, state->env.get(), model,
                                  session_options(rt, kGraphOptimizationLevel, intra_op_threads),
                                  failure_message);
  }
  ort::OrtSession* raw_session = state->session.get();

  ort::OrtAllocator* allocator = nullptr;
  rt.check(rt.slot<ort::GetAllocatorWithDefaultOptionsFn>(ort::kGetAllocatorWithDefaultOptions)(
      &allocator));
  char* name = nullptr;
  rt.check(rt.slot<ort::SessionGetInputNameFn>(ort::kSessionGetInputName)(raw_session, 0, allocator,
                                                                          &name));
  state->input_name = name;
  rt.check(rt.slot<ort::AllocatorFreeFn>(ort::kAllocatorFree)(allocator, name));

  ort::OrtMemoryInfo* memory_info = nullptr;
  rt.check(rt.slot<ort::CreateCpuMemoryInfoFn>(ort::kCreateCpuMemoryInfo)(
      ort::kArenaAllocator, ort::kMemTypeDefault, &memory_info));
  state->memory_info = MemoryInfoPtr(memory_info, {&rt});
  return OnnxSession(std::move(state));
}

struct OnnxOutput::Value {
  ValuePtr owned;
};

OnnxOutput::OnnxOutput(std::unique_ptr<Value> value, std::vector<std::int64_t> shape,
                       std::span<const float> data)
    : value_(std::move(value)), shape_(std::move(shape)), data_(data) {}
OnnxOutput::OnnxOutput(OnnxOutput&&) noexcept = default;
OnnxOutput& OnnxOutput::operator=(OnnxOutput&&) noexcept = default;
OnnxOutput::~OnnxOutput() = default;

OnnxOutput OnnxSession::run(const FloatTensor& input, const char* output_name) {
  const OrtRuntime& rt = *state_->runtime;
  // ONNX Runtime does not write to an input buffer; its interface simply takes a mutable pointer.
  void* data = const_cast<float*>(input.data.data());
  ort::OrtValue* raw_input = nullptr;
  if (auto* status =
          rt.slot<ort::CreateTensorWithDataAsOrtValueFn>(ort::kCreateTensorWithDataAsOrtValue)(
              state_->memory_info.get(), data, input.data.size() * sizeof(float),
              input.shape.data(), input.shape.size(), ort::kElementFloat, &raw_input)) {
    throw Error("Failed to create input tensor", {rt.take_message(status)});
  }
  const ValuePtr input_value(raw_input, {&rt});

  const char* input_names[] = {state_->input_name.c_str()};
  const ort::OrtValue* inputs[] = {raw_input};
  const char* output_names[] = {output_name};
  ort::OrtValue* raw_output = nullptr;
  rt.check(rt.slot<ort::RunFn>(ort::kRun)(state_->session.get(), nullptr, input_names, inputs, 1,
                                          output_names, 1, &raw_output));
  auto output = std::make_unique<OnnxOutput::Value>(OnnxOutput::Value{ValuePtr(raw_output, {&rt})});

  int is_tensor = 0;
  rt.check(rt.slot<ort::IsTensorFn>(ort::kIsTensor)(raw_output, &is_tensor));
  const auto not_float =
      Error(fmt::format("Output '{}' is not a 32-bit float tensor", output_name));
  if (is_tensor != 1) {
    throw not_float;
  }
  ort::OrtTensorTypeAndShapeInfo* raw_info = nullptr;
  rt.check(
      rt.slot<ort::GetTensorTypeAndShapeFn>(ort::kGetTensorTypeAndShape)(raw_output, &raw_info));
  const TypeAndShapePtr info(raw_info, {&rt});
  int element_type = 0;
  rt.check(
      rt.slot<ort::GetTensorElementTypeFn>(ort::kGetTensorElementType)(raw_info, &element_type));
  if (element_type != ort::kElementFloat) {
    throw not_float;
  }
  std::size_t rank = 0;
  rt.check(rt.slot<ort::GetDimensionsCountFn>(ort::kGetDimensionsCount)(raw_info, &rank));
  std::vector<std::int64_t> shape(rank);
  rt.check(rt.slot<ort::GetDimensionsFn>(ort::kGetDimensions)(raw_info, shape.data(), rank));
  std::size_t count = 0;
  rt.check(rt.slot<ort::GetTensorShapeElementCountFn>(ort::kGetTensorShapeElementCount)(raw_info,
                                                                                        &count));
  void* output_data = nullptr;
  rt.check(
      rt.slot<ort::GetTensorMutableDataFn>(ort::kGetTensorMutableData)(raw_output, &output_data));
  const std::span<const float> values(static_cast<const float*>(output_data), count);
  return OnnxOutput(std::move(output), std::move(shape), values);
}

PreparedModel prepare_optimized_model(const std::filesystem::path& model) {
  const OrtRuntime& rt = ort_runtime_or_exit();
  try {
    // Hashed and optimised from one reading, so that the key is that of the bytes optimised.
    const std::string bytes = file::read_regular_file(model, kMaxModelBytes);
    const std::string key = optimized_model::key(std::string_view(bytes), this_maker(rt));
    if (const auto kept = optimized_model::find_kept(model, key)) {
      return {kept->path, false};
    }
    optimized_model::remove_kept(model, key);
    const fs::path directory = optimized_model::directory_of(model);
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) {
      throw file::os_error(error.value());
    }
    // Saved under a name of its own and moved into place whole, so that a run never finds half
    // of it.
    std::string partial_name = optimized_model::partial_template(model);
    file::Descriptor reserved(
        ::mkstemps(partial_name.data(), int_cast<int>(optimized_model::kPartialExtension.size())));
    if (reserved.get() < 0) {
      throw file::os_error(errno);
    }
    // An interrupted preparation removes it; one killed outright leaves it to the next.
    const file::RemovedOnSignal removal(partial_name);
    const fs::path partial(partial_name);
    try {
      if (::fchmod(reserved.get(), kKeptFileMode) != 0) {
        throw file::os_error(errno);
      }
      reserved.close();
      {
        const auto env = shared_environment(rt);
        const SessionOptionsPtr options =
            session_options(rt, kGraphOptimizationLevel, 1, partial.c_str());
        ort::OrtSession* raw_session = nullptr;
        if (auto* status = rt.slot<ort::CreateSessionFromArrayFn>(ort::kCreateSessionFromArray)(
                env.get(), bytes.data(), bytes.size(), options.get(), &raw_session)) {
          throw Error("ONNX Runtime could not optimize it", {rt.take_message(status)});
        }
        const SessionPtr saved(raw_session, {&rt});
      }
      const fs::path kept = optimized_model::path_of(model, key, optimized_model::digest(partial));
      file::Descriptor written(::open(partial.c_str(), O_RDONLY | O_CLOEXEC));
      if (written.get() < 0 || ::fsync(written.get()) != 0) {
        throw file::os_error(errno);
      }
      written.close();
      fs::rename(partial, kept, error);
      if (error) {
        throw file::os_error(error.value());
      }
      return {kept, true};
    } catch (const Error&) {
      fs::remove(partial, error);
      throw;
    }
  } catch (const Error& error) {
    throw error.context(fmt::format("Failed to prepare the optimized form of {}", model.string()));
  }
}

std::vector<std::int64_t> OnnxSession::declared_output_shape(const char* output_name) const {
  const OrtRuntime& rt = *state_->runtime;
  const ort::OrtSession* session = state_->session.get();
  ort::OrtAllocator* allocator = nullptr;
  rt.check(rt.slot<ort::GetAllocatorWithDefaultOptionsFn>(ort::kGetAllocatorWithDefaultOptions)(
      &allocator));
  std::size_t outputs = 0;
  rt.check(rt.slot<ort::SessionGetOutputCountFn>(ort::kSessionGetOutputCount)(session, &outputs));
  for (std::size_t index = 0; index < outputs; ++index) {
    char* name = nullptr;
    rt.check(rt.slot<ort::SessionGetOutputNameFn>(ort::kSessionGetOutputName)(session, index,
                                                                              allocator, &name));
    const bool named = std::string_view(name) == output_name;
    rt.check(rt.slot<ort::AllocatorFreeFn>(ort::kAllocatorFree)(allocator, name));
    if (!named) {
      continue;
    }
    ort::OrtTypeInfo* raw_type = nullptr;
    rt.check(rt.slot<ort::SessionGetOutputTypeInfoFn>(ort::kSessionGetOutputTypeInfo)(
        session, index, &raw_type));
    const TypeInfoPtr type(raw_type, {&rt});
    const ort::OrtTensorTypeAndShapeInfo* info = nullptr;
    rt.check(
        rt.slot<ort::CastTypeInfoToTensorInfoFn>(ort::kCastTypeInfoToTensorInfo)(raw_type, &info));
    if (info == nullptr) {
      break;
    }
    std::size_t rank = 0;
    rt.check(rt.slot<ort::GetDimensionsCountFn>(ort::kGetDimensionsCount)(info, &rank));
    std::vector<std::int64_t> shape(rank);
    rt.check(rt.slot<ort::GetDimensionsFn>(ort::kGetDimensions)(info, shape.data(), rank));
    return shape;
  }
  throw Error(fmt::format("The model has no tensor output named '{}'", output_name));
}

}  // namespace corvelle::ocr
