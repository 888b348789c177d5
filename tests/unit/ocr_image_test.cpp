/*
 * Checks the pixel operations around OCR. These are conversion to tensors in three normalisations,
 * grey conversion, alpha stripping, Lanczos resizing, bilinear sampling and rotation. They also
 * include projective transforms with warp and crop, and the region cropper that straightens and
 * widens detected boxes. Images are packed 3 bytes per pixel, row by row. filled and ramp build
 * inputs whose expected outputs can be worked out by hand; a ramp value identifies the source
 * position it was sampled from.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/ocr/image.hpp"
#include "corvelle/ocr/region_crop.hpp"
#include "corvelle/ocr/tensor.hpp"

namespace corvelle::ocr {
namespace {

using ppocr_engine::TensorForm;

RgbImage filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> rgb) {
  RgbImage image(width, height);
  // data.size() is a multiple of 3, so i % 3 steps through R, G and B for each pixel.
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    image.data[i] = rgb[i % 3];
  }
  return image;
}

// A grey ramp whose pixel (x, y) is 10 x + y.
RgbImage ramp(std::uint32_t width, std::uint32_t height) {
  RgbImage image(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The value wraps modulo 256 once 10 x + y passes 255.
      const auto value = static_cast<std::uint8_t>(10 * x + y);
      image.pixel(x, y)[0] = image.pixel(x, y)[1] = image.pixel(x, y)[2] = value;
    }
  }
  return image;
}

TEST(ImageToTensor, ScalesBgrPlanes) {
  const FloatTensor red =
      ppocr_engine::image_to_tensor(filled(1, 1, {255, 0, 0}), TensorForm::BgrUnit);
  EXPECT_THAT(red.shape, testing::ElementsAre(1, 3, 1, 1));
  // Red comes out last because the planes are in B, G, R order, each byte scaled by 1/255.
  EXPECT_THAT(red.data, testing::ElementsAre(0.0f, 0.0f, 1.0f));
  const FloatTensor white =
      ppocr_engine::image_to_tensor(filled(1, 1, {255, 255, 255}), TensorForm::BgrUnit);
  EXPECT_THAT(white.data, testing::ElementsAre(1.0f, 1.0f, 1.0f));
}

TEST(ImageToTensor, NormalisesRgbPlanesWithTheImageNetStatistics) {
  const FloatTensor white =
      ppocr_engine::image_to_tensor(filled(1, 1, {255, 255, 255}), TensorForm::ImageNet);
  // Each RGB plane is mapped by (v / 255 - mean) / std with the per-channel means and deviations
  // shown.
  EXPECT_THAT(white.data, testing::ElementsAre((1.0f - 0.485f) / 0.229f, (1.0f - 0.456f) / 0.224f,
                                               (1.0f - 0.406f) / 0.225f));
  const FloatTensor red =
      ppocr_engine::image_to_tensor(filled(1, 1, {255, 0, 0}), TensorForm::ImageNet);
  EXPECT_THAT(red.data,
              testing::ElementsAre((1.0f - 0.485f) / 0.229f, -0.456f / 0.224f, -0.406f / 0.225f));
}

TEST(ImageToTensor, CentresRgbPlanesForTheOlderRecognisers) {
  const FloatTensor red =
      ppocr_engine::image_to_tensor(filled(1, 1, {255, 0, 128}), TensorForm::Centered);
  // (v / 255 - 0.5) / 0.5 maps 0 to -1 and 255 to 1.
  EXPECT_THAT(red.data, testing::ElementsAre(1.0f, -1.0f, (128.0f / 255.0f - 0.5f) / 0.5f));
}

TEST(ImageToTensor, LaysOutPlanesRowsAndColumns) {
  RgbImage image = filled(320, 48, {0, 0, 0});
  image.pixel(5, 2)[1] = 255;
  const FloatTensor tensor = ppocr_engine::image_to_tensor(image, TensorForm::BgrUnit);
  EXPECT_THAT(tensor.shape, testing::ElementsAre(1, 3, 48, 320));
  ASSERT_EQ(tensor.data.size(), 3u * 48 * 320);
  // Index = plane * H * W + y * W + x; green is plane 1 in BGR order as well, so the one set pixel
  // lands at 1 * 48 * 320 + 2 * 320 + 5.
  EXPECT_EQ(tensor.data[1 * 48 * 320 + 2 * 320 + 5], 1.0f);
  EXPECT_EQ(std::count(tensor.data.begin(), tensor.data.end(), 1.0f), 1);
}

TEST(Grey, WeighsTheChannelsByLuma) {
  EXPECT_EQ(to_grey(filled(1, 1, {255, 0, 0})).data[0], 54);
  EXPECT_EQ(to_grey(filled(1, 1, {0, 255, 0})).data[0], 182);
  EXPECT_EQ(to_grey(filled(1, 1, {0, 0, 255})).data[0], 18);
  EXPECT_EQ(to_grey(filled(1, 1, {0, 0, 0})).data[0], 0);
}

// Each pixel of an image, row by row, is read as that pixel alone reads: however the rows are
// shared out, none is skipped or crossed with another.
TEST(Grey, EveryPixelOfALargerImageIsWeighedAlone) {
  RgbImage image(37, 23);
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    // An odd width and height with varied channel bytes, so a skipped, repeated or crossed row
    // would show in some pixel.
    image.data[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
  }
  const GreyImage grey = to_grey(image);
  ASSERT_EQ(grey.data.size(), 37u * 23);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.pixel(x, y);
      EXPECT_EQ(grey.at(x, y), to_grey(filled(1, 1, {p[0], p[1], p[2]})).data[0]) << x << ", " << y;
    }
  }
}

// The drawn page's alpha bytes are dropped in place: each pixel keeps its own red, green and
// blue, in order, whatever the count of pixels.
TEST(RgbFromRgba, DropsAlphaAndKeepsEveryPixelInOrder) {
  for (const std::uint32_t width : {1u, 2u, 3u, 5u, 64u}) {
    SCOPED_TRACE(width);
    std::vector<std::uint8_t> rgba(std::size_t{4} * width * 2);
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      // Two rows at each width; every alpha byte is 255 and the colour bytes step by 3, so any
      // shifted or reordered copy would be seen.
      rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 3 + 1);
      if (i % 4 != 3) {
        rgb.push_back(rgba[i]);
      }
    }
    const RgbImage image = rgb_from_rgba(rgba, width, 2);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.data, rgb);
  }
}

TEST(ResizeLanczos3, KeepsFlatColoursAndTheSameSize) {
  // Resizing a flat colour must give exactly that colour again, and resizing to the same size must
  // return the input unchanged.
  const RgbImage flat = resize_lanczos3(filled(37, 23, {200, 100, 7}), 11, 48);
  ASSERT_EQ(flat.width, 11u);
  ASSERT_EQ(flat.height, 48u);
  EXPECT_EQ(flat.data, filled(11, 48, {200, 100, 7}).data);
  const RgbImage image = ramp(9, 7);
  EXPECT_EQ(resize_lanczos3(image, 9, 7).data, image.data);
}

TEST(ResizeLanczos3, HalvingARampAveragesNeighbours) {
  // Down by two, every output pixel sits between two source pixels of a linear ramp.
  const RgbImage half = resize_lanczos3(ramp(20, 1), 10, 1);
  for (std::uint32_t x = 3; x < 7; ++x) {
    SCOPED_TRACE(x);
    // Source pixels 2x and 2x + 1 hold 20x and 20x + 10, so each output should sit within 1 of
    // their mean, 20x + 5.
    EXPECT_NEAR(half.pixel(x, 0)[0], 20 * x + 5, 1);
  }
}

TEST(SampleBilinear, WeighsNeighboursAndIsWhiteOutside) {
  const RgbImage image = ramp(4, 4);
  // Worked: (1, 2) is exactly pixel 12. (1.5, 2.5) averages 12, 22, 13 and 23 to 17.5, and (2.9,
  // 2.9) blends to 31.9; both give the lower integer. A sample needs column x + 1 and row y + 1 to
  // be inside the image, otherwise it is white.
  EXPECT_EQ(sample_bilinear(image, 1.0f, 2.0f)[0], 12);
  EXPECT_EQ(sample_bilinear(image, 1.5f, 2.5f)[0], 17);
  const std::array<std::uint8_t, 3> white{255, 255, 255};
  EXPECT_EQ(sample_bilinear(image, 3.0f, 1.0f), white);  // needs column 4
  EXPECT_EQ(sample_bilinear(image, -0.5f, 1.0f), white);
  EXPECT_EQ(sample_bilinear(image, 1.0f, 3.2f), white);
  EXPECT_EQ(sample_bilinear(image, 2.9f, 2.9f)[0], 31);
}

TEST(Rotate, ByZeroKeepsTheInsideAndWhitensTheLastRowAndColumn) {
  const RgbImage image = ramp(6, 5);
  const RgbImage turned = rotate_about_center(image, 0.0f);
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      // At angle 0 each pixel samples itself, but the last column and row lack a next neighbour,
      // so they come out white as sample_bilinear does.
      const bool edge = x == 5 || y == 4;
      EXPECT_EQ(turned.pixel(x, y)[0], edge ? 255 : image.pixel(x, y)[0]) << x << "," << y;
    }
  }
}

TEST(Rotate, TurnsAboutTheCentre) {
  // A quarter turn samples p at R(p - c) + c: the dark pixel at (7, 4) appears at (4, 3).
  RgbImage image(10, 10);
  std::fill_n(image.pixel(7, 4), 3, 0);
  const RgbImage turned = rotate_about_center(image, 3.1415927f / 2);
  EXPECT_LT(turned.pixel(4, 3)[0], 10);
  EXPECT_EQ(turned.pixel(7, 4)[0], 255);
}

TEST(Projection, MapsTheControlPointsAndCropsAxisAlignedRegions) {
  const std::array<PointF, 4> from{PointF{10, 20}, PointF{110, 20}, PointF{110, 50},
                                   PointF{10, 50}};
  const std::array<PointF, 4> to{PointF{0, 0}, PointF{99, 0}, PointF{99, 29}, PointF{0, 29}};
  // The projection is a row-major 3 x 3 matrix solved from four point pairs; here it is a per-axis
  // scale and shift, so each control point should land on its target within 1e-3, and the inverse
  // should map back.
  const auto projection = projection_from_control_points(from, to);
  ASSERT_TRUE(projection.has_value());
  for (std::size_t i = 0; i < 4; ++i) {
    const PointF p = projection->apply(from[i].x, from[i].y);
    EXPECT_NEAR(p.x, to[i].x, 1e-3f);
    EXPECT_NEAR(p.y, to[i].y, 1e-3f);
  }
  const auto inverse = invert(*projection);
  ASSERT_TRUE(inverse.has_value());
  const PointF back = inverse->apply(99, 29);
  EXPECT_NEAR(back.x, 110, 1e-3f);
  EXPECT_NEAR(back.y, 50, 1e-3f);
}

TEST(Projection, DoesNotExistForCoincidentPoints) {
  const std::array<PointF, 4> same{PointF{5, 5}, PointF{5, 5}, PointF{5, 5}, PointF{5, 5}};
  const std::array<PointF, 4> origin{PointF{0, 0}, PointF{0, 0}, PointF{0, 0}, PointF{0, 0}};
  // Four coincident points give no solvable system, so no projection is returned.
  EXPECT_FALSE(projection_from_control_points(same, origin).has_value());
}

TEST(Warp, CopiesThroughAnIntegerShift) {
  const RgbImage image = ramp(8, 8);
  // Row-major 3 x 3 matrix taking output (x, y) to source (x + 2, y + 3); warp reads each output
  // pixel from the source at its projected position.
  const Projection shift{{1, 0, 2, 0, 1, 3, 0, 0, 1}};
  const RgbImage out = warp(image, shift, 4, 3);
  ASSERT_EQ(out.width, 4u);
  EXPECT_EQ(out.pixel(0, 0)[0], image.pixel(2, 3)[0]);
  EXPECT_EQ(out.pixel(3, 2)[0], image.pixel(5, 5)[0]);
}

TEST(Crop, CopiesTheRectangle) {
  const RgbImage image = ramp(8, 8);
  // Arguments are x, y, width, height: a 2 x 4 rectangle from (3, 2), so output (1, 3) is source
  // (4, 5).
  const RgbImage out = crop(image, 3, 2, 2, 4);
  ASSERT_EQ(out.height, 4u);
  EXPECT_EQ(out.pixel(1, 3)[0], image.pixel(4, 5)[0]);
}

TEST(RegionCrop, StraightensAnAxisAlignedRegion) {
  const RgbImage image = ramp(20, 60);
  const RgbImage region = ppocr_engine::crop_region(
      image, 0, {PointF{2, 20}, PointF{12, 20}, PointF{12, 50}, PointF{2, 50}}, {});
  EXPECT_EQ(region.width, 10u);
  EXPECT_EQ(region.height, 30u);
  EXPECT_NEAR(region.pixel(0, 0)[0], image.pixel(2, 20)[0], 1);
}

// Each side of a box moves by its own margin, both measured in the box's height.
TEST(RegionCrop, WidensTheRegionAlongItsOwnSides) {
  const RgbImage image = ramp(40, 80);
  const RgbImage level = ppocr_engine::crop_region(
      image, 0, {PointF{10, 20}, PointF{30, 20}, PointF{30, 40}, PointF{10, 40}}, {0.25f, 0.5f});
  EXPECT_EQ(level.width, 30u);   // 20 + 2 * 0.25 * 20
  EXPECT_EQ(level.height, 40u);  // 20 + 2 * 0.5 * 20
  EXPECT_NEAR(level.pixel(0, 0)[0], image.pixel(5, 10)[0], 1);

  // A box turned by 90 degrees: its own top runs down the image, its own height across.
  const auto turned = ppocr_engine::widen_region(
      {PointF{30, 10}, PointF{30, 50}, PointF{20, 50}, PointF{20, 10}}, {0.5f, 0.2f});
  EXPECT_THAT(turned,
              testing::ElementsAre(PointF{32, 5}, PointF{32, 55}, PointF{18, 55}, PointF{18, 5}));

  const std::array<PointF, 4> point{PointF{5, 7}, PointF{5, 7}, PointF{5, 7}, PointF{5, 7}};
  // A box shrunk to one point has zero height, so any margin leaves it where it is.
  EXPECT_EQ(ppocr_engine::widen_region(point, ppocr_engine::kRecognitionMargin), point);
}

TEST(RegionCrop, CutsAPlainRectangleWithoutATransform) {
  const RgbImage image = ramp(20, 60);
  struct Case {
    std::array<PointF, 4> corners;
    std::uint32_t width, height, x, y;
  };
  // Degenerate boxes have no projection, so crop_region cuts their bounding rectangle, clamped to
  // the image and at least one pixel each way. Worked: x from 3 to 15.5 gives 13 columns, and x
  // from -4 to 30 clamps to the image's 20 columns starting at 0.
  const Case cases[] = {
      {{PointF{5, 7}, PointF{5, 7}, PointF{5, 7}, PointF{5, 7}}, 1, 1, 5, 7},
      {{PointF{3, 10}, PointF{15.5f, 10}, PointF{15.5f, 10}, PointF{3, 10}}, 13, 1, 3, 10},
      {{PointF{-4, 58}, PointF{30, 58}, PointF{30, 58}, PointF{-4, 58}}, 20, 1, 0, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.corners[0].x << "," << c.corners[0].y);
    log::Capture capture;
    // The region index 3 passed here appears only in the trace line.
    const RgbImage region = ppocr_engine::crop_region(image, 3, c.corners);
    EXPECT_EQ(region.width, c.width);
    EXPECT_EQ(region.height, c.height);
    EXPECT_EQ(region.pixel(0, 0)[0], image.pixel(c.x, c.y)[0]);
    EXPECT_THAT(capture.messages(log::Level::Trace, "corvelle::ocr::ppocr_engine"),
                testing::ElementsAre("Perspective crop failed for region 3: Failed to compute "
                                     "perspective projection from control points, using simple "
                                     "crop"));
  }
}

}  // namespace
}  // namespace corvelle::ocr
