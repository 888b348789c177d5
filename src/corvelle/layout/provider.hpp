#pragma once

#include <concepts>
#include <filesystem>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/locale/types.hpp"

namespace corvelle::layout::provider {

// A source of page layouts: one PageLayout per page of a PDF, in page order. Classification
// uses the default locale unless one is given.
template <class Provider>
concept TextLayoutProvider = requires(const Provider& provider, const std::filesystem::path& path,
                                      const locale::Locale& locale) {
  { provider.extract_layouts(path) } -> std::same_as<std::vector<PageLayout>>;
  { provider.extract_layouts_with_locale(path, locale) } -> std::same_as<std::vector<PageLayout>>;
};

}  // namespace corvelle::layout::provider
