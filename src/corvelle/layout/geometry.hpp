#pragma once

#include "corvelle/layout/types.hpp"

// Coordinates in the form the layout and parser code relies on. Page readers can hand over NaN or
// infinite coordinates (a broken font matrix, a degenerate OCR box); chunks keep their text.
namespace corvelle::layout {

// `box` with each NaN or infinite coordinate replaced by the other coordinate on its axis, or by
// 0 when that one is not finite either: the box becomes empty on that axis but stays where the
// finite coordinate puts it. Coordinates beyond a billion points are clamped to it, so that sums
// and differences of coordinates stay finite.
BoundingBox finite_box(const BoundingBox& box);

// Ascending with NaN after every number: a strict weak order on all floats, so that sorts over
// coordinates stay well defined.
bool less_nan_last(float a, float b);

}  // namespace corvelle::layout
