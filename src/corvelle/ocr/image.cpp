/*
 * Pixel operations for the OCR pipeline on packed 8-bit RGB and grey images: colour conversion,
 * Lanczos3 resizing, bilinear sampling, rotation, projective warping, cropping and corner extents.
 * Resizing builds one table of taps per axis with lanczos_taps and applies the two tables in turn
 * through a float buffer. Rotation and warping map each output pixel back to a source position and
 * read it through sample_bilinear, which turns anything outside the image into white. to_grey,
 * rotation and warping split their rows over the worker pool with parallel_rows.
 */
#include "corvelle/ocr/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <opencv2/core.hpp>
#include <utility>

#include "corvelle/core/int_cast.hpp"
#include "corvelle/ocr/worker_pool.hpp"

namespace corvelle::ocr {

namespace {

constexpr float kLumaRed = 0.2126f;
constexpr float kLumaGreen = 0.7152f;
constexpr float kLumaBlue = 0.0722f;
constexpr float kLanczosSupport = 3.0f;  // lobes of the Lanczos3 kernel
constexpr std::uint8_t kWhite = 255;
// The smallest determinant magnitude that invert accepts; anything smaller counts as singular.
constexpr double kMinDeterminant = 1e-10;

// The normalised sinc, sin(pi t) / (pi t), with its value at 0 set to the limit 1.
float sinc(float t) {
  if (t == 0.0f) {
    return 1.0f;
  }
  const float a = t * std::numbers::pi_v<float>;
  return std::sin(a) / a;
}

// Zero outside |x| < 3; inside, the windowed sinc, which is 1 at 0 and 0 at every other integer.
float lanczos3(float x) {
  return std::fabs(x) < kLanczosSupport ? sinc(x) * sinc(x / kLanczosSupport) : 0.0f;
}

// The taps of one output position along an axis of `in_size` source pixels.
struct Taps {
  // Index of the source pixel that weights[0] applies to; the taps cover consecutive pixels from
  // there.
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// When shrinking, the kernel is stretched by the ratio so that it also smooths; when enlarging, it
// keeps its unit width. Example: 100 pixels down to 50 gives ratio 2 and support 6, so output 10
// centres at 21 and reads sources 15 to 26.
std::vector<Taps> lanczos_taps(std::uint32_t in_size, std::uint32_t out_size) {
  const float ratio = static_cast<float>(in_size) / static_cast<float>(out_size);
  const float sratio = ratio < 1.0f ? 1.0f : ratio;
  const float src_support = kLanczosSupport * sratio;
  std::vector<Taps> all(out_size);
  for (std::uint32_t out = 0; out < out_size; ++out) {
    const float centre = (static_cast<float>(out) + 0.5f) * ratio;
    // Clamped so the span holds at least one pixel and stays inside the source. Near an edge the
    // span is cut, and the normalisation below makes the remaining weights sum to 1 again.
    const auto left = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::floor(centre - src_support)), 0, std::int64_t{in_size} - 1);
    const auto right =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + src_support)),
                                 left + 1, std::int64_t{in_size});
    // Source pixel i has its centre at i + 0.5, so its distance from the output's centre is i -
    // origin.
    const float origin = centre - 0.5f;
    Taps& taps = all[out];
    taps.first = int_cast<std::uint32_t>(left);
    float sum = 0.0f;
    for (std::int64_t i = left; i < right; ++i) {
      const float w = lanczos3((static_cast<float>(i) - origin) / sratio);
      taps.weights.push_back(w);
      sum += w;
    }
    // Normalising keeps a flat region flat, including where the span was cut at an edge.
    for (float& w : taps.weights) {
      w /= sum;
    }
  }
  return all;
}

// Clamped before rounding, so the filter's negative lobes and its overshoot give 0 and 255 instead
// of wrapping.
std::uint8_t round_to_byte(float value) {
  return static_cast<std::uint8_t>(std::round(std::clamp(value, 0.0f, 255.0f)));
}

// A weighted sum of two bytes, clamped and cut to a byte.
std::uint8_t weighted_sum(std::uint8_t a, std::uint8_t b, float wa, float wb) {
  const float value = static_cast<float>(a) * wa + static_cast<float>(b) * wb;
  // Tested as "not below 255" so that NaN enters this branch: NaN fails >= 255 and gives 0, and
  // large values give 255. Values in range are truncated, not rounded.
  if (!(value < 255.0f)) {
    return value >= 255.0f ? std::uint8_t{255} : std::uint8_t{0};
  }
  return value > 0.0f ? static_cast<std::uint8_t>(value) : std::uint8_t{0};
}

// Computes the rows of `out` on the worker pool; `row(y)` fills row y.
template <class Row>
void parallel_rows(std::uint32_t height, const Row& row) {
  configure_worker_pool();
  // Chunks of rows run at the same time, so `row` may write only its own row.
  cv::parallel_for_(cv::Range(0, int_cast<int>(height)), [&](const cv::Range& range) {
    for (int y = range.start; y < range.end; ++y) {
      row(static_cast<std::uint32_t>(y));
    }
  });
}

}  // namespace

// The size is computed in size_t, so w * h * 3 cannot wrap at 32 bits.
RgbImage::RgbImage(std::uint32_t w, std::uint32_t h)
    : width(w), height(h), data(std::size_t{w} * h * 3, kWhite) {}

// Divides by the third homogeneous coordinate. Where that is 0 the result is infinite or NaN, and
// sample_bilinear reads such a point as white.
PointF Projection::apply(float x, float y) const {
  const float d = m[6] * x + m[7] * y + m[8];
  return {(m[0] * x + m[1] * y + m[2]) / d, (m[3] * x + m[4] * y + m[5]) / d};
}

RgbImage rgb_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.data = std::move(rgba);
  // Each pixel moves down to its RGB offset, which never lies past a byte not yet moved. Byte by
  // byte: a memmove call for each pixel took five times as long.
  const std::size_t count = std::size_t{width} * height;
  std::uint8_t* bytes = image.data.data();
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i * 3] = bytes[i * 4];
    bytes[i * 3 + 1] = bytes[i * 4 + 1];
    bytes[i * 3 + 2] = bytes[i * 4 + 2];
  }
  // Keeps the first three quarters of the RGBA bytes; the vector's capacity stays that of the RGBA
  // buffer.
  image.data.resize(count * 3);
  return image;
}

GreyImage to_grey(const RgbImage& image) {
  GreyImage grey{image.width, image.height, {}};
  grey.data.resize(std::size_t{image.width} * image.height);
  // Rows on the worker pool: recognition waits for the grey page, and each pixel depends on its
  // own colour alone.
  parallel_rows(image.height, [&](std::uint32_t y) {
    const std::size_t row = std::size_t{y} * image.width;
    for (std::size_t i = row; i < row + image.width; ++i) {
      const std::uint8_t* p = &image.data[i * 3];
      const float luma = kLumaRed * static_cast<float>(p[0]) +
                         kLumaGreen * static_cast<float>(p[1]) +
                         kLumaBlue * static_cast<float>(p[2]);
      // The weights sum to 1, so luma stays within 0 to 255 apart from float error, which the
      // clamp absorbs.
      grey.data[i] = static_cast<std::uint8_t>(std::clamp(luma, 0.0f, 255.0f));
    }
  });
  return grey;
}

RgbImage resize_lanczos3(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  if (width == image.width && height == image.height) {
    // Equal sizes return a plain copy, with no filtering.
    return image;
  }
  const std::size_t in_row = std::size_t{image.width} * 3;
  // Rows first: every column of the source resampled to `height` rows, kept as floats.
  std::vector<float> vertical(in_row * height, 0.0f);
  const auto row_taps = lanczos_taps(image.height, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each row of `vertical` has in_row floats, the source width times 3, since only the height
    // has changed so far.
    float* out = &vertical[y * in_row];
    const Taps& taps = row_taps[y];
    for (std::size_t i = 0; i < taps.weights.size(); ++i) {
      // Each tap adds a whole weighted source row into the zero-filled float row. Nothing is
      // rounded here, so the second pass works at full precision.
      const std::uint8_t* in = &image.data[(taps.first + i) * in_row];
      const float w = taps.weights[i];
      for (std::size_t k = 0; k < in_row; ++k) {
        out[k] += static_cast<float>(in[k]) * w;
      }
    }
  }
  RgbImage result;
  result.width = width;
  result.height = height;
  result.data.resize(std::size_t{width} * height * 3);
  const auto column_taps = lanczos_taps(image.width, width);
  // Second pass: each output pixel sums taps along one float row and is rounded once. Example:
  // width 10 up to 20 gives ratio 0.5 and support 3, so output 5 centres at 2.75 and reads sources
  // 0 to 5.
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* in = &vertical[y * in_row];
    std::uint8_t* out = result.pixel(0, y);
    for (std::uint32_t x = 0; x < width; ++x) {
      const Taps& taps = column_taps[x];
      float sum[3] = {0.0f, 0.0f, 0.0f};
      for (std::size_t i = 0; i < taps.weights.size(); ++i) {
        const float* p = &in[(taps.first + i) * 3];
        const float w = taps.weights[i];
        sum[0] += p[0] * w;
        sum[1] += p[1] * w;
        sum[2] += p[2] * w;
      }
      for (int c = 0; c < 3; ++c) {
        out[x * 3 + static_cast<std::uint32_t>(c)] = round_to_byte(sum[c]);
      }
    }
  }
  return result;
}

std::array<std::uint8_t, 3> sample_bilinear(const RgbImage& image, float x, float y) {
  const float left = std::floor(x);
  const float right = left + 1.0f;
  const float top = std::floor(y);
  const float bottom = top + 1.0f;
  // Written so that a NaN position also counts as outside.
  if (!(left >= 0.0f && right < static_cast<float>(image.width) && top >= 0.0f &&
        bottom < static_cast<float>(image.height))) {
    return {kWhite, kWhite, kWhite};
  }
  // The weights are the fractional parts: at (2.25, 3.5) each row mixes its pixels 0.75 and 0.25,
  // and the two rows mix 0.5 and 0.5.
  const float right_weight = x - left;
  const float bottom_weight = y - top;
  const auto lx = static_cast<std::uint32_t>(left);
  const auto ty = static_cast<std::uint32_t>(top);
  const std::uint8_t* tl = image.pixel(lx, ty);
  const std::uint8_t* tr = image.pixel(lx + 1, ty);
  const std::uint8_t* bl = image.pixel(lx, ty + 1);
  const std::uint8_t* br = image.pixel(lx + 1, ty + 1);
  std::array<std::uint8_t, 3> out{};
  for (std::size_t c = 0; c < 3; ++c) {
    // Each horizontal blend is cut to a byte before the vertical blend, so the result can differ
    // by one from a blend done wholly in floats.
    const std::uint8_t upper = weighted_sum(tl[c], tr[c], 1.0f - right_weight, right_weight);
    const std::uint8_t lower = weighted_sum(bl[c], br[c], 1.0f - right_weight, right_weight);
    out[c] = weighted_sum(upper, lower, 1.0f - bottom_weight, bottom_weight);
  }
  return out;
}

RgbImage rotate_about_center(const RgbImage& image, float theta) {
  const float s = std::sin(theta);
  const float c = std::cos(theta);
  // The centre is half of each size, not the middle pixel's index: a width of 4 gives 2.0, not
  // 1.5.
  const float cx = static_cast<float>(image.width) * 0.5f;
  const float cy = static_cast<float>(image.height) * 0.5f;
  RgbImage out(image.width, image.height);
  parallel_rows(image.height, [&](std::uint32_t y) {
    const float dy = static_cast<float>(y) - cy;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const float dx = static_cast<float>(x) - cx;
      // Inverse mapping: each output pixel finds its source by rotating its offset from the
      // centre, so every output pixel is written once, and corners that no source covers come out
      // white.
      const auto p = sample_bilinear(image, c * dx - s * dy + cx, s * dx + c * dy + cy);
      std::memcpy(out.pixel(x, y), p.data(), 3);
    }
  });
  return out;
}

std::optional<Projection> projection_from_control_points(const std::array<PointF, 4>& from,
                                                         const std::array<PointF, 4>& to) {
  // Two equations per point pair for the nine matrix elements, and one row fixing the last to 1.
  cv::Mat a = cv::Mat::zeros(9, 9, CV_64F);
  cv::Mat b = cv::Mat::zeros(9, 1, CV_64F);
  for (int i = 0; i < 4; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double xf = from[k].x;
    const double yf = from[k].y;
    const double xt = to[k].x;
    const double yt = to[k].y;
    double* r0 = a.ptr<double>(2 * i);
    double* r1 = a.ptr<double>(2 * i + 1);
    // Each pair of rows sets the cross product of (xt, yt, 1) and H(xf, yf, 1) to zero, giving two
    // linear equations in the nine unknowns.
    const double row0[9] = {0.0, 0.0, 0.0, -xf, -yf, -1.0, yt * xf, yt * yf, yt};
    const double row1[9] = {xf, yf, 1.0, 0.0, 0.0, 0.0, -xt * xf, -xt * yf, -xt};
    std::copy(row0, row0 + 9, r0);
    std::copy(row1, row1 + 9, r1);
  }
  // Row 8 fixes the last element to 1, which turns the homogeneous system into a square one with a
  // single answer when the points are in general position.
  a.at<double>(8, 8) = 1.0;
  b.at<double>(8, 0) = 1.0;
  cv::Mat h;
  if (!cv::solve(a, b, h, cv::DECOMP_SVD)) {
    return std::nullopt;
  }
  Projection projection;
  for (int i = 0; i < 9; ++i) {
    const double value = h.at<double>(i, 0);
    if (!std::isfinite(value)) {
      return std::nullopt;
    }
    projection.m[static_cast<std::size_t>(i)] = static_cast<float>(value);
  }
  // The inverse serves only to test the determinant and is discarded; the matrix returned maps
  // `from` to `to`.
  if (!invert(projection)) {
    return std::nullopt;
  }
  return projection;
}

std::optional<Projection> invert(const Projection& projection) {
  const auto& t = projection.m;
  // Cofactors of the first row, which give the determinant by expansion along that row.
  const float m00 = t[4] * t[8] - t[5] * t[7];
  const float m01 = t[3] * t[8] - t[5] * t[6];
  const float m02 = t[3] * t[7] - t[4] * t[6];
  const float det = t[0] * m00 - t[1] * m01 + t[2] * m02;
  // Written negated so that a NaN determinant is refused as well.
  if (!(std::fabs(static_cast<double>(det)) >= kMinDeterminant)) {
    return std::nullopt;
  }
  const float m10 = t[1] * t[8] - t[2] * t[7];
  const float m11 = t[0] * t[8] - t[2] * t[6];
  const float m12 = t[0] * t[7] - t[1] * t[6];
  const float m20 = t[1] * t[5] - t[2] * t[4];
  const float m21 = t[0] * t[5] - t[2] * t[3];
  const float m22 = t[0] * t[4] - t[1] * t[3];
  // The adjugate, the transposed cofactor matrix with alternating signs, divided by the
  // determinant.
  return Projection{{m00 / det, -m10 / det, m20 / det, -m01 / det, m11 / det, -m21 / det, m02 / det,
                     -m12 / det, m22 / det}};
}

RgbImage warp(const RgbImage& image, const Projection& to_source, std::uint32_t width,
              std::uint32_t height) {
  RgbImage out(width, height);
  parallel_rows(height, [&](std::uint32_t y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // to_source must map output coordinates to source coordinates; points that fall outside the
      // source read white.
      const PointF source = to_source.apply(static_cast<float>(x), static_cast<float>(y));
      const auto p = sample_bilinear(image, source.x, source.y);
      std::memcpy(out.pixel(x, y), p.data(), 3);
    }
  });
  return out;
}

RgbImage crop(const RgbImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
              std::uint32_t height) {
  RgbImage out;
  out.width = width;
  out.height = height;
  out.data.resize(std::size_t{width} * height * 3);
  for (std::uint32_t row = 0; row < height; ++row) {
    // One memcpy per row, because each crop row is contiguous in both images; x + width and y +
    // height must stay within the source.
    std::memcpy(out.pixel(0, row), image.pixel(x, y + row), std::size_t{width} * 3);
  }
  return out;
}

Extent extent_of(const std::array<PointF, 4>& corners) {
  // Seeding from the first corner instead of infinities makes each bound one of the corners' own
  // coordinates.
  Extent extent{corners[0].x, corners[0].x, corners[0].y, corners[0].y};
  for (const PointF& p : corners) {
    extent.xmin = std::min(extent.xmin, p.x);
    extent.xmax = std::max(extent.xmax, p.x);
    extent.ymin = std::min(extent.ymin, p.y);
    extent.ymax = std::max(extent.ymax, p.y);
  }
  return extent;
}

}  // namespace corvelle::ocr
