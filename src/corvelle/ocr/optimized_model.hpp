#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "corvelle/core/file.hpp"

// Models kept after ONNX Runtime's graph optimisation, in ONNX Runtime's own format, loaded in
// place of their source so that a run skips that work. An optimised graph holds operators and
// memory layouts chosen for the CPU and the runtime that made it, so each is filed under a key
// over everything it depends on: a file is found only by a run that would have made that very
// file. Its name also holds a digest of its own bytes, so that a file damaged since is passed
// over.
namespace corvelle::ocr::optimized_model {

// What made (or would make) an optimised model besides its source.
struct Maker {
  std::string_view runtime_version;  // ONNX Runtime's version text
  int optimization_level;            // the graph optimisation level it ran
  std::string_view cpu;              // `cpu_signature()` of the machine
};

// This processor as the runtime's choices see it, as hex text: vendor, family, model and
// stepping, the instruction sets it offers and the register state the system enables.
std::string cpu_signature();

// The key of the optimised form by `maker` of the model in `source_file`, or of the model
// `source` already read: 32 hex digits of a 128-bit hash over the maker and every byte of the
// model. Throws Error (the reason alone) when the file cannot be read.
std::string key(const std::filesystem::path& source_file, const Maker& maker);
std::string key(std::string_view source, const Maker& maker);

// The directory that keeps the optimised forms of the models beside `source`.
std::filesystem::path directory_of(const std::filesystem::path& source);

// Where the optimised form of `source` with `key` is kept, given the digest of its bytes:
// "optimized/<stem>-<key>-<digest>.ort" in the source's directory.
std::filesystem::path path_of(const std::filesystem::path& source, std::string_view key,
                              std::string_view digest);

// The digest of the file at `path` that names it beside the key. Throws Error (the reason
// alone) when the file cannot be read.
std::string digest(const std::filesystem::path& path);

// A kept optimised form: its file, and its bytes as they were when they matched its digest.
struct Kept {
  std::filesystem::path path;
  file::Mapping bytes;
};

// The kept optimised form of `source` with `key` whose bytes match the digest in its name;
// absent when there is none.
std::optional<Kept> find_kept(const std::filesystem::path& source, std::string_view key);

// The same for `source`'s key by `maker`; absent also when the source cannot be read (loading it
// then reports why). Nothing is hashed when the source's directory keeps no optimised forms.
std::optional<Kept> find(const std::filesystem::path& source, const Maker& maker);

// Removes every kept form of `source` with `key`, before a new one is saved in their place.
void remove_kept(const std::filesystem::path& source, std::string_view key);

// The name, for mkstemps, of the file that an optimised form of `source` is saved in before it is
// renamed into place: "optimized/<stem>-XXXXXX.partial" in the source's directory, the extension
// being the suffix after the random part.
inline constexpr std::string_view kPartialExtension = ".partial";
std::string partial_template(const std::filesystem::path& source);

// One preparation of the models in `models_dir`, held for as long as it saves files there.
// Preparations share a lock on the directory while they save, so a preparation that can hold it
// alone knows that no other is saving: it removes the partial files in optimized/, which only a
// preparation that was ended can have left. Where the directory cannot be opened or locked,
// nothing is removed.
class Preparation {
 public:
  explicit Preparation(const std::filesystem::path& models_dir);

 private:
  file::Descriptor directory_;
};

}  // namespace corvelle::ocr::optimized_model
