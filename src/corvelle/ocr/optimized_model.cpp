#include "corvelle/ocr/optimized_model.hpp"

#include <cpuid.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"

namespace corvelle::ocr::optimized_model {

namespace {

namespace fs = std::filesystem;

// Bumped when what goes into the key, or how a model is optimised, changes.
constexpr std::string_view kFormat = "corvelle optimized model 1";
// Small enough to stay in the processor's cache between the read and the hash: a megabyte block
// takes twice as long over the same model.
constexpr std::size_t kReadBlock = std::size_t{64} << 10;  // bytes
constexpr unsigned kVendorLeaf = 0;
constexpr unsigned kFeatureLeaf = 1;
constexpr unsigned kExtendedFeatureLeaf = 7;
constexpr unsigned kExtendedFunctions = 0x80000000;
constexpr unsigned kExtendedFeatures = 0x80000001;
constexpr unsigned kOsXsaveBit = 1U << 27;  // in ECX of leaf 1

struct HashState {
  void operator()(XXH3_state_t* state) const noexcept { XXH3_freeState(state); }
};

// The register state the system saves for programs (XCR0): which of AVX and AVX-512 it enables.
std::uint64_t enabled_register_state() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

}  // namespace

std::string cpu_signature() {
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  std::vector<std::uint64_t> words;
  __cpuid(kVendorLeaf, a, b, c, d);
  const unsigned highest = a;
  words.insert(words.end(), {b, d, c});
  __cpuid(kFeatureLeaf, a, b, c, d);
  // EBX is left out: it holds the core's own APIC id, which differs from core to core.
  words.insert(words.end(), {a, c, d});
  if ((c & kOsXsaveBit) != 0) {
    words.push_back(enabled_register_state());
  }
  if (highest >= kExtendedFeatureLeaf) {
    __cpuid_count(kExtendedFeatureLeaf, 0, a, b, c, d);
    words.insert(words.end(), {b, c, d});
    __cpuid_count(kExtendedFeatureLeaf, 1, a, b, c, d);
    words.push_back(a);
  }
  __cpuid(kExtendedFunctions, a, b, c, d);
  if (a >= kExtendedFeatures) {
    __cpuid(kExtendedFeatures, a, b, c, d);
    words.insert(words.end(), {c, d});
  }
  return fmt::format("{:x}", fmt::join(words, "."));
}

std::string key(const fs::path& source, const Maker& maker) {
  const std::unique_ptr<XXH3_state_t, HashState> state(XXH3_createState());
  if (state == nullptr || XXH3_128bits_reset(state.get()) == XXH_ERROR) {
    throw Error("out of memory for the model's hash");
  }
  const std::string header =
      fmt::format("{}\nonnxruntime {}\nlevel {}\ncpu {}\n", kFormat, maker.runtime_version,
                  maker.optimization_level, maker.cpu);
  XXH3_128bits_update(state.get(), header.data(), header.size());

  file::require_regular_file(source);
  file::Descriptor fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw file::os_error(errno);
  }
  std::vector<char> block(kReadBlock);
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw file::os_error(errno);
    }
    if (got == 0) {
      break;
    }
    XXH3_128bits_update(state.get(), block.data(), static_cast<std::size_t>(got));
  }
  const XXH128_hash_t hash = XXH3_128bits_digest(state.get());
  return fmt::format("{:016x}{:016x}", hash.high64, hash.low64);
}

fs::path path_of(const fs::path& source, std::string_view key) {
  return source.parent_path() / "optimized" /
         fmt::format("{}-{}.onnx", source.stem().string(), key);
}

std::optional<fs::path> find(const fs::path& source, const Maker& maker) {
  try {
    fs::path kept = path_of(source, key(source, maker));
    std::error_code error;
    if (fs::is_regular_file(kept, error)) {
      return kept;
    }
  } catch (const Error&) {
    // The source's own load reports why it cannot be read.
  }
  return std::nullopt;
}

}  // namespace corvelle::ocr::optimized_model
