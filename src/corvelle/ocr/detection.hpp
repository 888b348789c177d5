#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "corvelle/ocr/image.hpp"
#include "corvelle/ocr/onnx_runtime.hpp"

// The pure steps of text detection: the model's input size and the turning of its probability
// map into text boxes.
namespace corvelle::ocr {

// One detected text region: corners top-left, top-right, bottom-right, bottom-left in pixels of
// the detected image, and the mean text probability of its rectangle.
struct TextBox {
  std::array<PointF, 4> points;
  float score = 0;
};

}  // namespace corvelle::ocr

namespace corvelle::ocr::ppocr_engine {

// The detector's input size for an image and the ratios back from input to image.
struct DetectionSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float ratio_w = 0;  // image pixels per input pixel
  float ratio_h = 0;
};

// Longer side at most 960, shorter side at least 32, both rounded up to multiples of 32. Throws
// Error, before anything is allocated, when the shorter side's minimum would make either side
// longer than 4096 pixels.
DetectionSize detection_input_size(std::uint32_t width, std::uint32_t height);

// The most times an image may be as long as it is wide for `detection_input_size` to take it.
inline constexpr std::uint32_t kMaxElongation = 128;

// Whether `detection_input_size` takes an image of `width` x `height` pixels, both above 0.
bool detectable(std::uint32_t width, std::uint32_t height);

struct PointD {
  double x = 0;
  double y = 0;
};

// The convex hull of a traced border, anchored at its top-most then left-most point and sorted
// by angle; fewer than 3 points when the border is degenerate.
std::vector<PointD> convex_hull(const std::vector<PointD>& points);

// The smallest-area rectangle around a hull, aligned with one of its edges.
struct MinAreaRect {
  std::array<PointF, 4> corners;  // P0..P3 along the chosen edge's frame
  float width = 0;                // along the edge
  float height = 0;               // across it
};
MinAreaRect min_area_rect(const std::vector<PointD>& hull);

// A probability map of `width` x `height` values, row by row.
struct ProbabilityMap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const float> values;

  float at(std::uint32_t x, std::uint32_t y) const { return values[std::size_t{y} * width + x]; }
};

// The mean probability inside the polygon `corners` (interior and outline); 0 when the polygon
// covers no more than a line of pixels.
float box_score(const ProbabilityMap& map, const std::array<PointF, 4>& corners);

// The rectangle enlarged on every side by area * 1.2 / perimeter.
std::array<PointF, 4> unclip(const MinAreaRect& rect);

// The four corners as top-left, top-right, bottom-right, bottom-left.
std::array<PointF, 4> order_corners(const std::array<PointF, 4>& corners);

// Sorts boxes top to bottom by the mean y of their corners, ties left to right, stably.
void sort_reading_order(std::vector<TextBox>& boxes);

// The text boxes, in reading order and in image pixels, of the detector's output for an image of
// `image_width` x `image_height` fed at `size`. Throws Error when the output is not a rank-4 map
// holding all its values.
std::vector<TextBox> boxes_from_output(const FloatView& output, const DetectionSize& size,
                                       std::uint32_t image_width, std::uint32_t image_height);

}  // namespace corvelle::ocr::ppocr_engine
