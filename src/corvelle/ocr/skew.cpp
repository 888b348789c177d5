#include "corvelle/ocr/skew.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "corvelle/ocr/float_cast.hpp"
#include "corvelle/ocr/worker_pool.hpp"

namespace corvelle::ocr::ppocr_engine {

namespace {

constexpr float kPi = 3.1415927f;
constexpr std::uint32_t kSampleStep = 4;  // pixels between samples along rows and columns
// Below this share of sampled pixels under the fixed threshold a page reads as too faint for it
// (a thousandth: a sparse page of dark type still has several times that).
constexpr std::uint32_t kFaintSamplesPerDark = 1000;  // sampled pixels per dark pixel
// Ink and paper levels closer than this are one level with noise: a blank page, not faint type.
constexpr double kMinInkContrast = 32.0;  // grey levels
constexpr float kCoarseStep = 0.5f;       // degrees
constexpr float kFineOffsets[] = {-0.5f, -0.4f, -0.3f, -0.2f, -0.1f, 0.0f,
                                  0.1f,  0.2f,  0.3f,  0.4f,  0.5f};  // degrees

}  // namespace

std::uint8_t dark_threshold(const GreyImage& image) {
  std::array<std::uint32_t, 256> histogram{};
  std::uint32_t samples = 0;
  for (std::uint32_t y = 0; y < image.height; y += kSampleStep) {
    for (std::uint32_t x = 0; x < image.width; x += kSampleStep) {
      ++histogram[image.at(x, y)];
      ++samples;
    }
  }
  std::uint32_t dark = 0;
  for (std::uint32_t level = 0; level < kDarkBelow; ++level) {
    dark += histogram[level];
  }
  if (samples == 0 || std::uint64_t{dark} * kFaintSamplesPerDark >= samples) {
    return kDarkBelow;
  }
  // Otsu's split of the samples into ink and paper: the level that maximises the variance
  // between the two classes.
  double total = 0.0;
  for (std::uint32_t level = 0; level < histogram.size(); ++level) {
    total += static_cast<double>(level) * histogram[level];
  }
  double ink_count = 0.0;
  double ink_sum = 0.0;
  double best_between = 0.0;
  std::uint32_t best_level = 0;
  double best_contrast = 0.0;
  for (std::uint32_t level = 0; level + 1 < histogram.size(); ++level) {
    ink_count += histogram[level];
    ink_sum += static_cast<double>(level) * histogram[level];
    const double paper_count = samples - ink_count;
    if (ink_count == 0.0 || paper_count == 0.0) {
      continue;
    }
    const double contrast = (total - ink_sum) / paper_count - ink_sum / ink_count;
    const double between = ink_count * paper_count * contrast * contrast;
    if (between > best_between) {
      best_between = between;
      best_level = level;
      best_contrast = contrast;
    }
  }
  if (best_contrast < kMinInkContrast) {
    return kDarkBelow;
  }
  return static_cast<std::uint8_t>(best_level + 1);
}

double calculate_projection_variance(const GreyImage& image, std::uint32_t width,
                                     std::uint32_t height, float angle, std::uint8_t dark_below) {
  const float theta = angle * kPi / 180.0f;
  const float s = std::sin(theta);
  const float c = std::cos(theta);
  if (height == 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  std::vector<std::uint32_t> counts(height, 0);
  const float cx = static_cast<float>(width) * 0.5f;
  const float cy = static_cast<float>(height) * 0.5f;
  // The products of each sampled column, computed once; the sums below keep their order.
  std::vector<float> cos_dx;
  std::vector<float> sin_dx;
  for (std::uint32_t x = 0; x < width; x += kSampleStep) {
    const float dx = static_cast<float>(x) - cx;
    cos_dx.push_back(c * dx);
    sin_dx.push_back(s * dx);
  }
  for (std::uint32_t y = 0; y < height; y += kSampleStep) {
    const float dy = static_cast<float>(y) - cy;
    const float sin_dy = s * dy;
    const float cos_dy = c * dy;
    std::uint32_t dark = 0;
    for (std::size_t i = 0; i < cos_dx.size(); ++i) {
      const std::int32_t sx = round_to_i32(cos_dx[i] - sin_dy + cx);
      const std::int32_t sy = round_to_i32(sin_dx[i] + cos_dy + cy);
      if (sx >= 0 && static_cast<std::uint32_t>(sx) < width && sy >= 0 &&
          static_cast<std::uint32_t>(sy) < height &&
          image.at(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy)) < dark_below) {
        ++dark;
      }
    }
    counts[y] = dark;
  }
  double sum = 0.0;
  for (const std::uint32_t count : counts) {
    sum += count;
  }
  const double mean = sum / height;
  double squares = 0.0;
  for (const std::uint32_t count : counts) {
    const double deviation = count - mean;
    squares += deviation * deviation;
  }
  return squares / height;
}

float detect_skew_angle(const GreyImage& image, float max_angle) {
  const std::uint8_t dark_below = dark_threshold(image);
  // The variances of a round are measured side by side on the worker pool, then compared in
  // candidate order, so the earliest of equal maxima still wins.
  const auto best_of = [&image, dark_below](const std::vector<float>& angles, float& best_angle,
                                            double& best_variance) {
    std::vector<double> variances(angles.size());
    for_each_index(angles.size(), [&](std::size_t i) {
      variances[i] =
          calculate_projection_variance(image, image.width, image.height, angles[i], dark_below);
    });
    for (std::size_t i = 0; i < angles.size(); ++i) {
      if (variances[i] > best_variance) {
        best_angle = angles[i];
        best_variance = variances[i];
      }
    }
  };
  const auto lo = saturating_cast<std::int32_t>(-(2.0f * max_angle));
  const auto hi = saturating_cast<std::int32_t>(2.0f * max_angle);
  std::vector<float> coarse_angles;
  for (std::int64_t k = lo; k <= hi; ++k) {
    coarse_angles.push_back(static_cast<float>(k) * kCoarseStep);
  }
  float best_angle = 0.0f;
  double best_variance = 0.0;
  best_of(coarse_angles, best_angle, best_variance);
  const float coarse = best_angle;
  std::vector<float> fine_angles;
  for (const float offset : kFineOffsets) {
    fine_angles.push_back(coarse + offset);
  }
  best_of(fine_angles, best_angle, best_variance);
  return best_angle;
}

}  // namespace corvelle::ocr::ppocr_engine
