#pragma once

#include <span>

#include "corvelle/layout/types.hpp"
#include "corvelle/locale/types.hpp"

// Which registered locale a statement is written in, from the text of its pages.
namespace corvelle::locale::detector {

// The best-scoring registered locale by keywords, currency character and number style, en_US
// winning near-ties; en_US as a fall-back when no locale scores 3 points. Never fails.
LocaleDetection detect(std::span<const layout::PageLayout> pages);

}  // namespace corvelle::locale::detector
