// A stand-in for an ONNX Runtime older than 1.23: it reports version 1.22.0 and offers no table.
#include <cstdint>

namespace {

struct ApiBase {
  const void* (*get_api)(std::uint32_t);
  const char* (*get_version_string)();
};

const void* no_api(std::uint32_t) {
  return nullptr;
}
const char* old_version() {
  return "1.22.0";
}

const ApiBase kBase{no_api, old_version};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ApiBase* OrtGetApiBase() {
  return &kBase;
}
