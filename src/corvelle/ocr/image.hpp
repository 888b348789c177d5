#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// 8-bit images and the operations the OCR pipeline applies to them.
namespace corvelle::ocr {

// Rows from the top, 3 bytes per pixel: red, green, blue.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;

  RgbImage() = default;
  // A white image of the given size.
  RgbImage(std::uint32_t w, std::uint32_t h);

  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return data.data() + (std::size_t{y} * width + x) * 3;
  }
  std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) {
    return data.data() + (std::size_t{y} * width + x) * 3;
  }
};

// Rows from the top, one byte per pixel.
struct GreyImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const {
    return data[std::size_t{y} * width + x];
  }
};

struct PointF {
  float x = 0;
  float y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

// The axis-aligned extent of a quadrilateral.
struct Extent {
  float xmin = 0;
  float xmax = 0;
  float ymin = 0;
  float ymax = 0;
};

Extent extent_of(const std::array<PointF, 4>& corners);

// A 3x3 projective transform, row-major, applied as (m0 x + m1 y + m2, m3 x + m4 y + m5) /
// (m6 x + m7 y + m8).
struct Projection {
  std::array<float, 9> m{};

  PointF apply(float x, float y) const;
};

// The RGB image of `width` x `height` RGBA pixels (`rgba` holds at least that many), alpha
// dropped, in `rgba`'s own buffer, so no second image-sized buffer is needed.
RgbImage rgb_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// Luma with the weights 0.2126 red, 0.7152 green, 0.0722 blue, cut to an integer.
GreyImage to_grey(const RgbImage& image);

// The image resampled to `width` x `height` (both at least 1) with the separable Lanczos3 filter:
// rows first into floats, then columns, each output rounded to the nearest byte.
RgbImage resize_lanczos3(const RgbImage& image, std::uint32_t width, std::uint32_t height);

// The bilinear sample of `image` at (x, y); white when the 2x2 neighbourhood leaves the image.
std::array<std::uint8_t, 3> sample_bilinear(const RgbImage& image, float x, float y);

// An image of the same size whose pixel p samples `image` at R(theta)(p - c) + c, c the image
// centre, R the rotation with rows (cos, -sin), (sin, cos); rows run on the worker pool.
RgbImage rotate_about_center(const RgbImage& image, float theta);

// The transform that maps each `from` point to its `to` point (last element 1), solved by SVD in
// 64-bit floats; absent when the solve fails or the determinant is below 1e-10 in magnitude.
std::optional<Projection> projection_from_control_points(const std::array<PointF, 4>& from,
                                                         const std::array<PointF, 4>& to);

// The inverse of `projection`; absent when its determinant is below 1e-10 in magnitude.
std::optional<Projection> invert(const Projection& projection);

// A `width` x `height` image whose pixel (x, y) samples `image` at `to_source`(x, y); rows run on
// the worker pool.
RgbImage warp(const RgbImage& image, const Projection& to_source, std::uint32_t width,
              std::uint32_t height);

// A copy of the rectangle at (x, y) of size `width` x `height`, which must lie inside `image`.
RgbImage crop(const RgbImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
              std::uint32_t height);

}  // namespace corvelle::ocr
