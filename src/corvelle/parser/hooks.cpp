/*
 * Owns the registered bank hook sets in a vector and answers every query by walking it in
 * registration order. Two sets with the same id both appear in bank_ids and fingerprints, but get
 * only ever returns the earlier one.
 */
#include "corvelle/parser/hooks.hpp"

#include "corvelle/core/log.hpp"

namespace corvelle::parser::hooks {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::hooks";

}  // namespace

void HooksRegistry::register_hooks(std::unique_ptr<BankHooks> hooks) {
  // The id is logged before the pointer is moved into hooks_, while `hooks` still owns the set.
  log::debug(kTarget, "Registered bank hooks: {}", hooks->bank_id());
  hooks_.push_back(std::move(hooks));
}

const BankHooks* HooksRegistry::get(std::string_view bank_id) const {
  for (const auto& hooks : hooks_) {
    if (hooks->bank_id() == bank_id) {
      return hooks.get();
    }
  }
  return nullptr;
}

std::vector<std::string_view> HooksRegistry::bank_ids() const {
  std::vector<std::string_view> ids;
  ids.reserve(hooks_.size());
  for (const auto& hooks : hooks_) {
    ids.push_back(hooks->bank_id());
  }
  return ids;
}

std::vector<std::pair<std::string, detector::BankFingerprint>> HooksRegistry::fingerprints() const {
  std::vector<std::pair<std::string, detector::BankFingerprint>> pairs;
  pairs.reserve(hooks_.size());
  for (const auto& hooks : hooks_) {
    pairs.emplace_back(std::string(hooks->bank_id()), hooks->fingerprint());
  }
  return pairs;
}

}  // namespace corvelle::parser::hooks
