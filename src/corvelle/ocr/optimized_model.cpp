#include "corvelle/ocr/optimized_model.hpp"

#include <cpuid.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <xxhash.h>
// After xxhash.h: the hash runs with the widest vector unit the machine has (the same value
// whichever), not with the library's baseline one: the models are hashed on every run.
#include <xxh_x86dispatch.h>

#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"

namespace corvelle::ocr::optimized_model {

namespace {

namespace fs = std::filesystem;

// Bumped when what goes into the key, the session settings a model is optimised with, or the
// format it is kept in change (1 kept them in the ONNX format).
constexpr std::string_view kFormat = "corvelle optimized model 2";
constexpr std::string_view kDirectory = "optimized";
constexpr std::string_view kExtension = ".ort";
// Far above any optimised OCR model; a larger file is passed over rather than mapped.
constexpr std::uint64_t kMaxKeptBytes = std::uint64_t{1} << 30;  // bytes
constexpr std::size_t kDigestLength = 32;                        // hex digits
constexpr unsigned kVendorLeaf = 0;
constexpr unsigned kFeatureLeaf = 1;
constexpr unsigned kExtendedFeatureLeaf = 7;
constexpr unsigned kExtendedFunctions = 0x80000000;
constexpr unsigned kExtendedFeatures = 0x80000001;
constexpr unsigned kOsXsaveBit = 1U << 27;  // in ECX of leaf 1

// The register state the system saves for programs (XCR0): which of AVX and AVX-512 it enables.
std::uint64_t enabled_register_state() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

// A 128-bit hash fed piece by piece.
class Hash {
 public:
  Hash() : state_(XXH3_createState()) {
    if (state_ == nullptr || XXH3_128bits_reset(state_.get()) == XXH_ERROR) {
      throw Error("out of memory for a hash");
    }
  }

  void add(const void* data, std::size_t size) { XXH3_128bits_update(state_.get(), data, size); }

  void add_file(const fs::path& path) {
    file::read_regular_file_blocks(
        path, [this](std::string_view block) { add(block.data(), block.size()); });
  }

  std::string hex() const {
    const XXH128_hash_t hash = XXH3_128bits_digest(state_.get());
    return fmt::format("{:016x}{:016x}", hash.high64, hash.low64);
  }

 private:
  struct Free {
    void operator()(XXH3_state_t* state) const noexcept { XXH3_freeState(state); }
  };
  std::unique_ptr<XXH3_state_t, Free> state_;
};

Hash maker_hash(const Maker& maker) {
  Hash hash;
  const std::string header =
      fmt::format("{}\nonnxruntime {}\nlevel {}\ncpu {}\n", kFormat, maker.runtime_version,
                  maker.optimization_level, maker.cpu);
  hash.add(header.data(), header.size());
  return hash;
}

std::string kept_prefix(const fs::path& source, std::string_view key) {
  return fmt::format("{}-{}-", source.stem().string(), key);
}

// The kept files of `source` with `key`, whatever their digest.
std::vector<fs::path> kept_files(const fs::path& source, std::string_view key) {
  const std::string prefix = kept_prefix(source, key);
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator entries(directory_of(source), error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (name.size() == prefix.size() + kDigestLength + kExtension.size() &&
        name.starts_with(prefix) && name.ends_with(kExtension)) {
      files.push_back(entries->path());
    }
  }
  return files;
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
    const unsigned highest_subleaf = a;
    words.insert(words.end(), {b, c, d});
    if (highest_subleaf >= 1) {
      __cpuid_count(kExtendedFeatureLeaf, 1, a, b, c, d);
      words.push_back(a);
    }
  }
  __cpuid(kExtendedFunctions, a, b, c, d);
  if (a >= kExtendedFeatures) {
    __cpuid(kExtendedFeatures, a, b, c, d);
    words.insert(words.end(), {c, d});
  }
  return fmt::format("{:x}", fmt::join(words, "."));
}

std::string key(const fs::path& source_file, const Maker& maker) {
  Hash hash = maker_hash(maker);
  hash.add_file(source_file);
  return hash.hex();
}

std::string key(std::string_view source, const Maker& maker) {
  Hash hash = maker_hash(maker);
  hash.add(source.data(), source.size());
  return hash.hex();
}

fs::path directory_of(const fs::path& source) {
  return source.parent_path() / kDirectory;
}

fs::path path_of(const fs::path& source, std::string_view key, std::string_view digest) {
  return directory_of(source) / fmt::format("{}{}{}", kept_prefix(source, key), digest, kExtension);
}

std::string digest(const fs::path& path) {
  Hash hash;
  hash.add_file(path);
  return hash.hex();
}

std::optional<Kept> find_kept(const fs::path& source, std::string_view key) {
  const std::size_t digest_start = kept_prefix(source, key).size();
  for (const fs::path& kept : kept_files(source, key)) {
    try {
      // The bytes hashed are the bytes loaded: a file replaced between the two is never taken
      // for the one that matched.
      file::Mapping bytes = file::map_regular_file(kept, kMaxKeptBytes);
      Hash hash;
      hash.add(bytes.bytes().data(), bytes.bytes().size());
      if (hash.hex() == kept.filename().string().substr(digest_start, kDigestLength)) {
        return Kept{kept, std::move(bytes)};
      }
    } catch (const Error&) {
      // An unreadable file is passed over like a damaged one.
    }
  }
  return std::nullopt;
}

std::optional<Kept> find(const fs::path& source, const Maker& maker) {
  std::error_code error;
  if (!fs::is_directory(directory_of(source), error)) {
    return std::nullopt;
  }
  try {
    return find_kept(source, key(source, maker));
  } catch (const Error&) {
    // The source's own load reports why it cannot be read.
    return std::nullopt;
  }
}

void remove_kept(const fs::path& source, std::string_view key) {
  for (const fs::path& kept : kept_files(source, key)) {
    std::error_code error;
    fs::remove(kept, error);
  }
}

std::string partial_template(const fs::path& source) {
  return (directory_of(source) /
          fmt::format("{}-XXXXXX{}", source.stem().string(), kPartialExtension))
      .string();
}

Preparation::Preparation(const fs::path& models_dir)
    : directory_(::open(models_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (directory_.get() < 0) {
    return;
  }
  if (::flock(directory_.get(), LOCK_EX | LOCK_NB) == 0) {
    std::error_code error;
    fs::directory_iterator entries(models_dir / kDirectory, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      if (entries->path().extension() == kPartialExtension) {
        std::error_code ignored;
        fs::remove(entries->path(), ignored);
      }
    }
  }
  // Shared from here on, so that a preparation that starts meanwhile removes nothing. A lock that
  // cannot be held at all cannot be held alone by another either.
  (void)::flock(directory_.get(), LOCK_SH);
}

}  // namespace corvelle::ocr::optimized_model
