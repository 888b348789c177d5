/*
 * Turns a page image into text boxes. detection_input_size picks a detector input whose sides are
 * multiples of 32, or refuses a page that is too elongated, and boxes_from_output reads the
 * model's probability map back into boxes. It thresholds the map into a mask and traces its
 * contours; for each contour it takes a convex hull, that hull's minimum-area rectangle and the
 * rectangle's mean probability. It drops faint or thin boxes, grows the rest by unclip, and maps
 * them to image pixels through the size ratios. Finally it orders each box's corners and sorts the
 * boxes top to bottom; all geometry before the mapping is in detector-input pixels.
 */
#include "corvelle/ocr/detection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <string_view>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/ocr/float_cast.hpp"

namespace corvelle::ocr::ppocr_engine {

namespace {

constexpr std::string_view kTarget = "corvelle::ocr::ppocr_engine";
constexpr float kMaxSide = 960.0f;           // pixels of the detector input's longer side
constexpr float kMinSide = 32.0f;            // pixels of its shorter side
constexpr std::uint32_t kSizeMultiple = 32;  // the detector's stride
constexpr float kMaskThreshold = 0.3f;       // text probability
constexpr float kBoxThreshold = 0.6f;        // mean text probability of a box
constexpr float kMinBoxSide = 3.0f;          // pixels of the detector input
constexpr float kUnclipRatio = 1.2f;         // unclip distance = area * ratio / perimeter
// Hull edges shorter than this give no direction and are skipped in min_area_rect.
constexpr double kMinEdgeLength = 1e-10;
// Floors the side lengths in unclip, so a degenerate rectangle is not divided by zero.
constexpr float kMinUnclipSide = 1e-6f;
// Pixels of either side of the detector input at most. The shorter side is raised to 32 pixels,
// so a page more than 30 times as long as it is wide gets a longer side above 960; this allows
// strips up to 128 times their width and refuses the rest (a page of 14,400 x 1 points would
// need an input of 2.1 million x 32 pixels, gigabytes at every step).
constexpr float kMaxInputSide = 4096.0f;
// Keeps the two limits in step: 4096 / 32 = 128.
static_assert(kMaxInputSide / kMinSide == static_cast<float>(kMaxElongation));

// For example, 742 leaves a remainder of 6 and rounds up to 768, while 960 stays 960.
std::uint32_t round_up_to_multiple(std::uint32_t value) {
  const std::uint32_t rest = value % kSizeMultiple;
  return rest == 0 ? value : value + (kSizeMultiple - rest);
}

PointF operator+(PointF a, PointF b) {
  return {a.x + b.x, a.y + b.y};
}
PointF operator-(PointF a, PointF b) {
  return {a.x - b.x, a.y - b.y};
}
PointF operator*(PointF a, float k) {
  return {a.x * k, a.y * k};
}
PointF operator*(float k, PointF a) {
  return {k * a.x, k * a.y};
}
PointF operator/(PointF a, float k) {
  return {a.x / k, a.y / k};
}
float length(PointF a) {
  return std::sqrt(a.x * a.x + a.y * a.y);
}

// A NaN coordinate becomes 0; any other value is pulled into [0, size - 1].
float clamp_coordinate(float value, std::uint32_t size) {
  if (std::isnan(value)) {
    return 0.0f;
  }
  return std::clamp(value, 0.0f, static_cast<float>(size) - 1.0f);
}

// The scale from an image of `w` x `h` pixels to the detector's input.
float input_scale(float w, float h) {
  // For 1224 x 1584, the scale is 960 / 1584 = 0.606, and the shorter side becomes 742, which is
  // at least 32. For 3000 x 50, the shorter side would drop to 16, so the scale becomes 32 / 50 =
  // 0.64 and the longer side grows to 1920.
  const float longer = std::max(w, h);
  const float shorter = std::min(w, h);
  const float s = longer > kMaxSide ? kMaxSide / longer : 1.0f;
  return shorter * s < kMinSide ? kMinSide / shorter : s;
}

}  // namespace

bool detectable(std::uint32_t width, std::uint32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float s = input_scale(w, h);
  // For 8000 x 50, the scale is 0.64 and the longer side becomes 5120, above 4096, so the page is
  // refused.
  return w * s <= kMaxInputSide && h * s <= kMaxInputSide;
}

DetectionSize detection_input_size(std::uint32_t width, std::uint32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float s = input_scale(w, h);
  if (!detectable(width, height)) {
    throw Error(fmt::format("Text detection cannot read an image of {}x{} pixels", width, height),
                {fmt::format("it would need a detector input of {:.0f}x{:.0f} pixels, more than "
                             "{} on a side",
                             w * s, h * s, kMaxInputSide)});
  }
  DetectionSize size;
  // Each side is rounded before being padded up to a multiple of 32, so the two ratios can differ.
  // For 1224 x 1584, the input is 768 x 960, with ratio_w 1.594 and ratio_h 1.65.
  size.width = round_up_to_multiple(round_saturating<std::uint32_t>(w * s));
  size.height = round_up_to_multiple(round_saturating<std::uint32_t>(h * s));
  size.ratio_w = w / static_cast<float>(size.width);
  size.ratio_h = h / static_cast<float>(size.height);
  return size;
}

// A Graham scan: points are ordered by angle around the lowest point (leftmost among equals), then
// any point that makes no strict turn is popped. Collinear and repeated points therefore leave the
// hull, and a result of fewer than three points means the input was a line or a point.
std::vector<PointD> convex_hull(const std::vector<PointD>& points) {
  if (points.empty()) {
    return {};
  }
  std::size_t start = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const PointD& p = points[i];
    const PointD& s = points[start];
    if (p.y < s.y || (p.y == s.y && p.x < s.x)) {
      start = i;
    }
  }
  const PointD origin = points[start];
  struct Angled {
    double angle;
    PointD point;
  };
  std::vector<Angled> rest;
  rest.reserve(points.size() - 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i != start) {
      const PointD& p = points[i];
      rest.push_back({std::atan2(p.y - origin.y, p.x - origin.x), p});
    }
  }
  std::stable_sort(rest.begin(), rest.end(),
                   [](const Angled& a, const Angled& b) { return a.angle < b.angle; });
  const auto cross = [](const PointD& a, const PointD& b, const PointD& p) {
    return (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
  };
  std::vector<PointD> hull{origin};
  for (const Angled& item : rest) {
    while (hull.size() >= 2 && cross(hull[hull.size() - 2], hull.back(), item.point) <= 0.0) {
      hull.pop_back();
    }
    hull.push_back(item.point);
  }
  return hull;
}

// For each hull edge, every point is projected onto the edge direction (pa) and its normal (pb),
// and the smallest bounding area is kept. For the hull (0,0), (4,0), (4,2), (0,2), the first edge
// gives area 8 with corners equal to the hull. width runs along the chosen edge, so it need not be
// the longer side. If no edge is long enough, the corners stay at the origin with zero size.
MinAreaRect min_area_rect(const std::vector<PointD>& hull) {
  double best_area = std::numeric_limits<double>::max();
  std::array<PointD, 4> best{};
  double best_w = 0.0;
  double best_h = 0.0;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const PointD& a = hull[i];
    const PointD& b = hull[(i + 1) % hull.size()];
    const double ex = b.x - a.x;
    const double ey = b.y - a.y;
    const double len = std::sqrt(ex * ex + ey * ey);
    if (len < kMinEdgeLength) {
      continue;
    }
    const double ux = ex / len;
    const double uy = ey / len;
    double amin = std::numeric_limits<double>::infinity();
    double amax = -std::numeric_limits<double>::infinity();
    double bmin = amin;
    double bmax = amax;
    for (const PointD& p : hull) {
      const double pa = ux * p.x + uy * p.y;
      const double pb = ux * p.y - uy * p.x;
      amin = std::min(amin, pa);
      amax = std::max(amax, pa);
      bmin = std::min(bmin, pb);
      bmax = std::max(bmax, pb);
    }
    const double area = (amax - amin) * (bmax - bmin);
    // A strict comparison keeps the first edge among equal areas.
    if (area < best_area) {
      best_area = area;
      const auto back = [&](double pa, double pb) {
        return PointD{pa * ux - pb * uy, pa * uy + pb * ux};
      };
      // back() rotates the projections into x, y again; the corners go round the rectangle in
      // order.
      best = {back(amin, bmin), back(amax, bmin), back(amax, bmax), back(amin, bmax)};
      best_w = amax - amin;
      best_h = bmax - bmin;
    }
  }
  MinAreaRect rect;
  for (std::size_t i = 0; i < 4; ++i) {
    rect.corners[i] = {static_cast<float>(best[i].x), static_cast<float>(best[i].y)};
  }
  rect.width = static_cast<float>(best_w);
  rect.height = static_cast<float>(best_h);
  return rect;
}

// The mean probability over the pixels inside the rectangle, drawn as a polygon into a mask the
// size of its bounding box clipped to the map.
float box_score(const ProbabilityMap& map, const std::array<PointF, 4>& corners) {
  const auto [xmin, xmax, ymin, ymax] = extent_of(corners);
  const auto x0 = saturating_cast<std::uint32_t>(std::max(0.0f, xmin));
  const auto y0 = saturating_cast<std::uint32_t>(std::max(0.0f, ymin));
  const auto x1 =
      saturating_cast<std::uint32_t>(std::min(xmax, static_cast<float>(map.width) - 1.0f));
  const auto y1 =
      saturating_cast<std::uint32_t>(std::min(ymax, static_cast<float>(map.height) - 1.0f));
  // A box that is empty after clipping to the map, or entirely outside it, scores 0 and so is
  // dropped by the threshold.
  if (x1 <= x0 || y1 <= y0) {
    return 0.0f;
  }
  std::vector<cv::Point> polygon;
  for (const PointF& p : corners) {
    polygon.emplace_back(saturating_cast<std::int32_t>(p.x - static_cast<float>(x0)),
                         saturating_cast<std::int32_t>(p.y - static_cast<float>(y0)));
  }
  // A polygon closing on itself cannot be filled as drawn; such a sliver holds no text.
  if (polygon.front() == polygon.back()) {
    return 0.0f;
  }
  cv::Mat mask =
      cv::Mat::zeros(static_cast<int>(y1 - y0 + 1), static_cast<int>(x1 - x0 + 1), CV_8U);
  cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(1));
  float sum = 0.0f;
  std::uint32_t count = 0;
  for (int y = 0; y < mask.rows; ++y) {
    const auto* row = mask.ptr<std::uint8_t>(y);
    for (int x = 0; x < mask.cols; ++x) {
      if (row[x] != 0) {
        // The mask is offset by (x0, y0), so its pixels are shifted back to map coordinates.
        sum += map.at(x0 + static_cast<std::uint32_t>(x), y0 + static_cast<std::uint32_t>(y));
        ++count;
      }
    }
  }
  return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

std::array<PointF, 4> unclip(const MinAreaRect& rect) {
  const float w = rect.width;
  const float h = rect.height;
  // The denominator is the perimeter. For a 100 x 10 rectangle, d = 1000 * 1.2 / 220 = 5.45,
  // growing the box to about 110.9 x 20.9 around the same centre.
  const float d = (h * w * kUnclipRatio) / ((h + w) + (h + w));
  const auto& p = rect.corners;
  const PointF c = (((p[0] + p[1]) + p[2]) + p[3]) * 0.25f;
  const float l1 = std::max(length(p[1] - p[0]), kMinUnclipSide);
  const float l2 = std::max(length(p[3] - p[0]), kMinUnclipSide);
  const PointF u1 = (p[1] - p[0]) / l1;
  const PointF u2 = (p[3] - p[0]) / l2;
  const float a = l1 * 0.5f + d;
  const float b = l2 * 0.5f + d;
  // The corners keep the input order p0 to p3, each pushed out by d along both sides.
  return {c - a * u1 - b * u2, c + a * u1 - b * u2, c + a * u1 + b * u2, c - a * u1 + b * u2};
}

std::array<PointF, 4> order_corners(const std::array<PointF, 4>& corners) {
  std::array<PointF, 4> sorted = corners;
  // The two highest corners (smallest y, then x) become the top pair, and x splits each pair into
  // left and right.
  std::stable_sort(sorted.begin(), sorted.end(), [](const PointF& a, const PointF& b) {
    return a.y < b.y || (a.y == b.y && a.x < b.x);
  });
  const auto [tl, tr] =
      sorted[0].x < sorted[1].x ? std::pair(sorted[0], sorted[1]) : std::pair(sorted[1], sorted[0]);
  const auto [bl, br] =
      sorted[2].x < sorted[3].x ? std::pair(sorted[2], sorted[3]) : std::pair(sorted[3], sorted[2]);
  // Clockwise on screen from top-left: top-left, top-right, bottom-right, bottom-left.
  return {tl, tr, br, bl};
}

void sort_reading_order(std::vector<TextBox>& boxes) {
  const auto mean = [](const TextBox& box, float PointF::*axis) {
    const auto& p = box.points;
    return (((p[0].*axis + p[1].*axis) + p[2].*axis) + p[3].*axis) * 0.25f;
  };
  // Ordered by the mean y of the corners; mean x decides only exactly equal means, and the stable
  // sort keeps the input order beyond that.
  std::stable_sort(boxes.begin(), boxes.end(), [&](const TextBox& a, const TextBox& b) {
    const float ay = mean(a, &PointF::y);
    const float by = mean(b, &PointF::y);
    return ay < by || (ay == by && mean(a, &PointF::x) < mean(b, &PointF::x));
  });
}

std::vector<TextBox> boxes_from_output(const FloatView& output, const DetectionSize& size,
                                       std::uint32_t image_width, std::uint32_t image_height) {
  if (output.shape.size() != 4) {
    throw Error(fmt::format("Expected 4D output tensor, got {}D", output.shape.size()));
  }
  // The shape is read as [batch, channel, height, width], and only the first height * width values
  // of data are used.
  const std::int64_t map_h = output.shape[2];
  const std::int64_t map_w = output.shape[3];
  // The dimensions are checked before they are narrowed to 32 bits, and data must hold the whole
  // map.
  if (map_h < 0 || map_w < 0 || map_h > std::numeric_limits<std::int32_t>::max() ||
      map_w > std::numeric_limits<std::int32_t>::max() ||
      static_cast<std::uint64_t>(map_h) * static_cast<std::uint64_t>(map_w) > output.data.size()) {
    throw Error("Failed to create binary mask from probability map");
  }
  const ProbabilityMap map{static_cast<std::uint32_t>(map_w), static_cast<std::uint32_t>(map_h),
                           output.data};

  std::vector<std::vector<cv::Point>> contours;
  // OpenCV is given no zero-sized mask; an empty map yields no boxes.
  if (map.width > 0 && map.height > 0) {
    cv::Mat mask(static_cast<int>(map.height), static_cast<int>(map.width), CV_8U);
    for (std::uint32_t y = 0; y < map.height; ++y) {
      auto* row = mask.ptr<std::uint8_t>(static_cast<int>(y));
      for (std::uint32_t x = 0; x < map.width; ++x) {
        row[x] = map.at(x, y) > kMaskThreshold ? 255 : 0;
      }
    }
    // RETR_LIST returns every contour, holes included, without hierarchy. CHAIN_APPROX_NONE keeps
    // every boundary pixel for the hull.
    cv::findContours(mask, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
  }
  log::trace(kTarget, "Found {} contours", contours.size());

  std::vector<TextBox> boxes;
  for (const auto& contour : contours) {
    if (contour.size() < 4) {
      continue;
    }
    std::vector<PointD> points;
    points.reserve(contour.size());
    for (const cv::Point& p : contour) {
      points.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    }
    const std::vector<PointD> hull = convex_hull(points);
    if (hull.size() < 3) {
      continue;
    }
    const MinAreaRect rect = min_area_rect(hull);
    const float score = box_score(map, rect.corners);
    log::trace(kTarget, "Contour score: {:.3f}, threshold: {:.3f}", score, kBoxThreshold);
    // The score is tested before the size, and both use the rectangle before it is grown.
    if (score < kBoxThreshold) {
      continue;
    }
    if (std::min(rect.width, rect.height) < kMinBoxSide) {
      log::trace(kTarget, "Box too small before unclip: {}x{} (min: {})", rect.width, rect.height,
                 kMinBoxSide);
      continue;
    }
    std::array<PointF, 4> corners = unclip(rect);
    for (PointF& p : corners) {
      // Unclip works in detector pixels; the ratios then map to image pixels, so with ratio_w
      // 1.594, x = 400 becomes 637.5 before clamping.
      p.x = clamp_coordinate(p.x * size.ratio_w, image_width);
      p.y = clamp_coordinate(p.y * size.ratio_h, image_height);
    }
    boxes.push_back({order_corners(corners), score});
  }
  sort_reading_order(boxes);
  log::debug(kTarget, "DBPostProcess: {} valid boxes after filtering", boxes.size());
  return boxes;
}

}  // namespace corvelle::ocr::ppocr_engine
