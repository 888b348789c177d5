/*
 * Checks the detector's sizing and post-processing geometry. This covers scaling an image to the
 * detector's input grid, convex hulls, minimum-area rectangles, unclipping, corner ordering,
 * reading order and scoring a box against a probability map. It also follows the whole
 * boxes_from_output path from a probability tensor to boxes in image coordinates. Synthetic
 * probability maps built from filled rectangles let expected corners be worked out by hand.
 * Several tests check the trace and debug lines written to the engine's log target as well as the
 * results.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/ocr/detection.hpp"

namespace corvelle::ocr::ppocr_engine {
namespace {

constexpr std::string_view kTarget = "corvelle::ocr::ppocr_engine";

void expect_point(PointF actual, float x, float y) {
  EXPECT_NEAR(actual.x, x, 1e-4f);
  EXPECT_NEAR(actual.y, y, 1e-4f);
}

TEST(DetectionInputSize, ScalesToTheModelGrid) {
  struct Case {
    std::uint32_t width, height, input_width, input_height;
    float ratio_w, ratio_h;
  };
  // Worked cases: 3300 high is brought to 960, and 2550 * 960 / 3300 = 741.8 rises to 768, the
  // next multiple of 32. Likewise 700 * 960 / 1160 = 579.3 rises to 608. A 20-pixel short side is
  // raised to 32, taking 100 to 160. Each ratio is the original side over the input side.
  const Case cases[] = {
      {2550, 3300, 768, 960, 2550.0f / 768, 3300.0f / 960}, {100, 20, 160, 32, 0.625f, 0.625f},
      {961, 961, 960, 960, 961.0f / 960, 961.0f / 960},     {960, 960, 960, 960, 1.0f, 1.0f},
      {1160, 700, 960, 608, 1160.0f / 960, 700.0f / 608},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const DetectionSize size = detection_input_size(c.width, c.height);
    EXPECT_EQ(size.width, c.input_width);
    EXPECT_EQ(size.height, c.input_height);
    EXPECT_FLOAT_EQ(size.ratio_w, c.ratio_w);
    EXPECT_FLOAT_EQ(size.ratio_h, c.ratio_h);
  }
}

TEST(DetectionInputSize, RefusesImagesWhoseInputWouldPassTheSideLimit) {
  // The shorter side is raised to 32 pixels; the longer side follows it up to 4096 and no further.
  struct Case {
    std::uint32_t width, height;
    const char* cause;  // empty when the image is accepted
  };
  // Worked: 4 x 59999 scales by 8 to 32 x 479992, and 833333 x 4 gives 6666664 x 32. A 1-pixel
  // side scales by 32, so the last width in the cause is larger than any 32-bit value.
  const Case cases[] = {
      {4096, 32, ""},
      {32, 4096, ""},
      {12800, 100, ""},
      {4097, 32, "it would need a detector input of 4097x32 pixels, more than 4096 on a side"},
      {4, 59999, "it would need a detector input of 32x479992 pixels, more than 4096 on a side"},
      {833333, 4, "it would need a detector input of 6666664x32 pixels, more than 4096 on a side"},
      {4294967295u, 1,
       "it would need a detector input of 137438953472x32 pixels, more than 4096 on a side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // detectable must agree with detection_input_size: it is true exactly for the cases that do
    // not throw.
    EXPECT_EQ(detectable(c.width, c.height), std::string(c.cause).empty());
    try {
      const DetectionSize size = detection_input_size(c.width, c.height);
      // Reaching here means nothing was thrown, which is right only for a case with an empty
      // cause.
      EXPECT_STREQ(c.cause, "");
      EXPECT_LE(size.width, 4096u);
      EXPECT_LE(size.height, 4096u);
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "Text detection cannot read an image of " +
                                     std::to_string(c.width) + "x" + std::to_string(c.height) +
                                     " pixels");
      EXPECT_THAT(error.causes(), testing::ElementsAre(c.cause));
    }
  }
}

TEST(ConvexHull, DropsInnerAndCollinearPoints) {
  // Only the four corners remain: (1, 0) lies on the bottom edge between two corners and (1, 1) is
  // inside.
  const auto hull = convex_hull({{0, 2}, {0, 0}, {1, 0}, {2, 0}, {2, 2}, {1, 1}});
  ASSERT_EQ(hull.size(), 4u);
  const double expected[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(hull[i].x, expected[i][0]);
    EXPECT_EQ(hull[i].y, expected[i][1]);
  }
}

TEST(ConvexHull, OfAStraightLineHasTwoPoints) {
  // With every point on one line only the two ends remain, so a hull can have fewer than three
  // points.
  EXPECT_EQ(convex_hull({{3, 5}, {0, 5}, {1, 5}, {2, 5}}).size(), 2u);
}

TEST(MinAreaRect, FollowsTheFirstEdgeOfEqualArea) {
  // Every edge of a square gives the same area; the result follows the first edge tried and keeps
  // the corners in input order.
  const MinAreaRect square = min_area_rect({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  expect_point(square.corners[0], 0, 0);
  expect_point(square.corners[1], 2, 0);
  expect_point(square.corners[2], 2, 2);
  expect_point(square.corners[3], 0, 2);
  EXPECT_FLOAT_EQ(square.width, 2);
  EXPECT_FLOAT_EQ(square.height, 2);
}

TEST(MinAreaRect, FitsATurnedRectangle) {
  // The diamond's sides run at 45 degrees, so the fitted rectangle is turned, with both sides
  // sqrt(2) long.
  const MinAreaRect diamond = min_area_rect({{1, 0}, {2, 1}, {1, 2}, {0, 1}});
  expect_point(diamond.corners[0], 1, 0);
  expect_point(diamond.corners[1], 2, 1);
  expect_point(diamond.corners[2], 1, 2);
  expect_point(diamond.corners[3], 0, 1);
  EXPECT_NEAR(diamond.width, std::sqrt(2.0f), 1e-6f);
  EXPECT_NEAR(diamond.height, std::sqrt(2.0f), 1e-6f);
}

TEST(Unclip, EnlargesEverySideByAreaOverPerimeter) {
  MinAreaRect rect{{PointF{0, 0}, PointF{10, 0}, PointF{10, 4}, PointF{0, 4}}, 10, 4};
  // d = area * 1.2 / perimeter = 40 * 1.2 / 28 = 48 / 28, about 1.71; each corner moves outwards
  // by d along both axes.
  const float d = 48.0f / 28.0f;
  const auto q = unclip(rect);
  expect_point(q[0], -d, -d);
  expect_point(q[1], 10 + d, -d);
  expect_point(q[2], 10 + d, 4 + d);
  expect_point(q[3], -d, 4 + d);
}

TEST(OrderCorners, PutsCornersClockwiseFromTopLeft) {
  const auto axis =
      order_corners({PointF{10, 50}, PointF{110, 20}, PointF{10, 20}, PointF{110, 50}});
  expect_point(axis[0], 10, 20);
  expect_point(axis[1], 110, 20);
  expect_point(axis[2], 110, 50);
  expect_point(axis[3], 10, 50);
  // Equal y is decided by x: the diamond's left corner sorts before its right one.
  const auto diamond = order_corners({PointF{1, 0}, PointF{2, 1}, PointF{1, 2}, PointF{0, 1}});
  expect_point(diamond[0], 0, 1);
  expect_point(diamond[1], 1, 0);
  expect_point(diamond[2], 2, 1);
  expect_point(diamond[3], 1, 2);
}

// A 10 x 4 box with its top-left corner at (x, y); the score tags each box so its position after
// sorting can be read back.
TextBox box_at(float x, float y, float score) {
  return {{PointF{x, y}, PointF{x + 10, y}, PointF{x + 10, y + 4}, PointF{x, y + 4}}, score};
}

TEST(ReadingOrder, SortsByMeanYThenMeanXAndKeepsExactTies) {
  // Mean centres: boxes 1 and 4 both at (55, 12), box 3 at (5, 12), box 2 at y 32. Equal y is
  // decided by x, putting box 3 first. The exact tie between 1 and 4 keeps input order, so the
  // sort must be stable.
  std::vector<TextBox> boxes = {box_at(50, 10, 1), box_at(0, 30, 2), box_at(0, 10, 3),
                                box_at(50, 10, 4)};
  sort_reading_order(boxes);
  std::vector<float> order;
  for (const auto& box : boxes) {
    order.push_back(box.score);
  }
  EXPECT_THAT(order, testing::ElementsAre(3, 1, 4, 2));
}

// A detector output of `width` x `height` probabilities, 0 outside the given blocks.
struct Block {
  std::uint32_t x0, y0, x1, y1;  // inclusive
  float value;
};
// Builds a 1 x 1 x height x width tensor in row-major order, filling each block's inclusive
// rectangle with its value; a later block overwrites an earlier one where they overlap.
FloatTensor probability_map(std::uint32_t width, std::uint32_t height,
                            const std::vector<Block>& blocks) {
  FloatTensor map{{1, 1, height, width}, std::vector<float>(std::size_t{width} * height, 0.0f)};
  for (const Block& b : blocks) {
    for (std::uint32_t y = b.y0; y <= b.y1; ++y) {
      for (std::uint32_t x = b.x0; x <= b.x1; ++x) {
        map.data[std::size_t{y} * width + x] = b.value;
      }
    }
  }
  return map;
}

TEST(BoxesFromOutput, TurnsATextBlockIntoAnEnlargedBox) {
  // The map is 64 x 32 and the image 128 x 48, so the ratios 2 and 1.5 carry map coordinates into
  // image coordinates.
  const DetectionSize size{64, 32, 2.0f, 1.5f};
  log::Capture capture;
  const auto boxes =
      boxes_from_output(probability_map(64, 32, {{10, 10, 49, 19, 0.9f}}), size, 128, 48);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(boxes[0].score, 0.9f, 1e-5f);
  // Border pixels span 39 x 9; d = 39 * 9 * 1.2 / 96.
  const float d = 39.0f * 9.0f * 1.2f / 96.0f;
  // Each corner is unclipped in map space, then multiplied by that axis's ratio.
  expect_point(boxes[0].points[0], (10 - d) * 2, (10 - d) * 1.5f);
  expect_point(boxes[0].points[1], (49 + d) * 2, (10 - d) * 1.5f);
  expect_point(boxes[0].points[2], (49 + d) * 2, (19 + d) * 1.5f);
  expect_point(boxes[0].points[3], (10 - d) * 2, (19 + d) * 1.5f);
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              testing::ElementsAre("Found 1 contours", "Contour score: 0.900, threshold: 0.600"));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              testing::ElementsAre("DBPostProcess: 1 valid boxes after filtering"));
}

TEST(BoxesFromOutput, ClampsBoxesToTheImageAndOrdersThem) {
  const DetectionSize size{64, 32, 1.0f, 1.0f};
  // Unclipping carries the second block past the top-left corner and the first past the
  // bottom-right of the 64 x 32 image; the corners clamp to 0 and to 63, 31. Reading order puts
  // the higher block first even though it is listed second.
  const auto boxes = boxes_from_output(
      probability_map(64, 32, {{40, 20, 60, 28, 0.8f}, {0, 0, 30, 6, 0.95f}}), size, 64, 32);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NEAR(boxes[0].score, 0.95f, 1e-5f);
  expect_point(boxes[0].points[0], 0, 0);
  expect_point(boxes[1].points[2], 63, 31);
}

TEST(BoxesFromOutput, DropsWeakAndThinRegions) {
  const DetectionSize size{64, 32, 1.0f, 1.0f};
  log::Capture capture;
  // The 0.55 block fails the 0.6 score threshold. The other two pass on score, but their border
  // spans of 30 x 1 and 2 x 4 have a shorter side under the minimum of 3.
  const auto boxes = boxes_from_output(
      probability_map(64, 32,
                      {{2, 2, 20, 12, 0.55f}, {30, 20, 60, 21, 0.9f}, {30, 26, 32, 30, 0.9f}}),
      size, 64, 32);
  EXPECT_TRUE(boxes.empty());
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              testing::IsSupersetOf({"Contour score: 0.550, threshold: 0.600",
                                     "Box too small before unclip: 30x1 (min: 3)",
                                     "Box too small before unclip: 2x4 (min: 3)"}));
}

TEST(BoxesFromOutput, FindsNothingBelowTheMaskThreshold) {
  log::Capture capture;
  // A probability of 0.3 everywhere stays under the mask threshold, so the mask is empty and no
  // contour is found.
  const auto boxes =
      boxes_from_output(probability_map(64, 32, {{0, 0, 63, 31, 0.3f}}), {64, 32, 1, 1}, 64, 32);
  EXPECT_TRUE(boxes.empty());
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              testing::ElementsAre("DBPostProcess: 0 valid boxes after filtering"));
}

TEST(BoxesFromOutput, RejectsOutputsThatAreNoMap) {
  const auto message_of = [](const FloatTensor& output) {
    try {
      boxes_from_output(output, {64, 32, 1, 1}, 64, 32);
    } catch (const Error& error) {
      return error.message();
    }
    return std::string("no error");
  };
  // The 3D shape is refused outright. The 4D shape's data holds 2047 values instead of 32 * 64 =
  // 2048, so the mask cannot be built from it.
  EXPECT_EQ(message_of({{1, 32, 64}, std::vector<float>(2048)}),
            "Expected 4D output tensor, got 3D");
  EXPECT_EQ(message_of({{1, 1, 32, 64}, std::vector<float>(2047)}),
            "Failed to create binary mask from probability map");
}

TEST(BoxScore, AveragesTheFilledPolygonAndIgnoresSlivers) {
  std::vector<float> values(20 * 10, 0.0f);
  for (std::size_t x = 0; x < 20; ++x) {
    values[5 * 20 + x] = 1.0f;  // row 5
  }
  // Only row 5 is text. A box spanning rows 4 to 6 averages three rows, one of them text, giving
  // 1/3.
  const ProbabilityMap map{20, 10, values};
  // Rows 4 to 6 of columns 2 to 11: one of three rows is text.
  EXPECT_NEAR(box_score(map, {PointF{2, 4}, PointF{11, 4}, PointF{11, 6}, PointF{2, 6}}), 1.0f / 3,
              1e-6f);
  // A box only half a pixel high and one lying wholly off the map both score 0.
  EXPECT_EQ(box_score(map, {PointF{2, 5}, PointF{11, 5}, PointF{11, 5.5f}, PointF{2, 5.5f}}), 0.0f);
  EXPECT_EQ(box_score(map, {PointF{-9, -9}, PointF{-5, -9}, PointF{-5, -5}, PointF{-9, -5}}), 0.0f);
}

}  // namespace
}  // namespace corvelle::ocr::ppocr_engine
