#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Models kept after ONNX Runtime's graph optimisation, loaded in place of their source so that a
// run skips that work. An optimised graph holds operators and memory layouts chosen for the CPU
// and the runtime that made it, so each is filed under a key over everything it depends on: a
// file is found only by a run that would have made that very file.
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

// The key of `source`'s optimised form by `maker`: 32 hex digits of a 128-bit hash over the
// maker and every byte of the source. Throws Error (the reason alone) when the source cannot be
// read.
std::string key(const std::filesystem::path& source, const Maker& maker);

// Where the optimised form of `source` with `key` is kept: "optimized/<stem>-<key>.onnx" in the
// source's directory.
std::filesystem::path path_of(const std::filesystem::path& source, std::string_view key);

// The optimised form of `source` by `maker` when a regular file of it is in place; absent when
// there is none or the source cannot be read (loading the source then reports it).
std::optional<std::filesystem::path> find(const std::filesystem::path& source, const Maker& maker);

}  // namespace corvelle::ocr::optimized_model
