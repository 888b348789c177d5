// Times the OCR engine on one 300-dpi letter page (2550 x 3300 pixels): detection, skew search,
// the two warps, recognition of one region and the whole page, on one worker and on the pool.
// Run from the build directory: ./corvelle_bench_ocr
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <opencv2/core.hpp>
#include <string>

#include "corvelle/ocr/image.hpp"
#include "corvelle/ocr/ppocr_engine.hpp"
#include "corvelle/ocr/skew.hpp"
#include "corvelle/ocr/worker_pool.hpp"

namespace corvelle::ocr {
namespace {

constexpr std::uint32_t kPageWidth = 2550;  // letter at 300 dpi
constexpr std::uint32_t kPageHeight = 3300;
// The same angle in radians, handed to rotate_about_center when the page is built.
constexpr float kPageSkew = -1.5f * 3.1415927f / 180.0f;  // lines falling right by 1.5 degrees

// Reads a binary PNM: magic, width, height and maximum value, then one whitespace byte and the
// samples, one byte each. P6 counts as three channels, anything else as one. For byte i, i / 3 is
// the pixel and (i % 3) % channels the channel, so a grey sample is copied to R, G and B. A short
// file leaves the missing samples zero.
RgbImage read_fixture(const std::string& name) {
  std::ifstream in(std::string(CORVELLE_SOURCE_DIR) + "/tests/fixtures/ocr/" + name,
                   std::ios::binary);
  std::string magic;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int max = 0;
  in >> magic >> width >> height >> max;
  in.get();
  const std::size_t channels = magic == "P6" ? 3 : 1;
  std::string raw(std::size_t{width} * height * channels, '\0');
  in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  RgbImage image(width, height);
  for (std::size_t i = 0; i < std::size_t{width} * height * 3; ++i) {
    image.data[i] = static_cast<std::uint8_t>(raw[i / 3 * channels + (i % 3) % channels]);
  }
  return image;
}

// A statement page: the statement fixture tiled down a letter page, turned slightly as scanned.
const RgbImage& letter_page() {
  static const RgbImage page = [] {
    const RgbImage tile = read_fixture("page.pgm");
    RgbImage composed(kPageWidth, kPageHeight);
    for (std::uint32_t top = 100; top + tile.height <= kPageHeight; top += tile.height + 50) {
      for (std::uint32_t y = 0; y < tile.height; ++y) {
        std::copy_n(tile.pixel(0, y), std::size_t{tile.width} * 3, composed.pixel(150, top + y));
      }
    }
    return rotate_about_center(composed, kPageSkew);
  }();
  return page;
}

// Built once and shared, so model loading is never timed.
const PPOcrEngine& engine() {
  static const PPOcrEngine instance =
      PPOcrEngine::create(std::string(CORVELLE_SOURCE_DIR) + "/models/ppocr");
  return instance;
}

// Argument 1: one worker; 0: the pool's default of one per hardware thread.
void use_workers(const benchmark::State& state) {
  configure_worker_pool();
  // -1 returns OpenCV to its default thread count.
  cv::setNumThreads(state.range(0) == 1 ? 1 : -1);
}

// ru_maxrss is taken as kilobytes, hence / 1024 for MiB; it is the process's peak so far, not this
// benchmark's alone.
void report_peak_memory(benchmark::State& state) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SkewSearch(benchmark::State& state) {
  const GreyImage grey = to_grey(letter_page());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ppocr_engine::detect_skew_angle(grey, 5.0f));
  }
  report_peak_memory(state);
}

void BM_DeskewWarp(benchmark::State& state) {
  use_workers(state);
  for (auto _ : state) {
    // Turns by +1.5 degrees, undoing the page's skew.
    benchmark::DoNotOptimize(rotate_about_center(letter_page(), 1.5f * 3.1415927f / 180.0f));
  }
  report_peak_memory(state);
}

void BM_PerspectiveCropWarp(benchmark::State& state) {
  use_workers(state);
  const auto& page = letter_page();
  // A slightly slanted strip about 1200 by 40 pixels; the projection maps it to a 1200 × 40
  // rectangle, and warp takes its inverse.
  const std::array<PointF, 4> region{PointF{200, 300}, PointF{1400, 320}, PointF{1399, 360},
                                     PointF{199, 340}};
  const auto projection = projection_from_control_points(
      region, {PointF{0, 0}, PointF{1199, 0}, PointF{1199, 39}, PointF{0, 39}});
  const auto inverse = invert(*projection);
  for (auto _ : state) {
    benchmark::DoNotOptimize(warp(page, *inverse, 1200, 40));
  }
  report_peak_memory(state);
}

void BM_DetectionResize(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(resize_lanczos3(letter_page(), 768, 960));
  }
  report_peak_memory(state);
}

void BM_Detection(benchmark::State& state) {
  use_workers(state);
  const auto& page = letter_page();
  std::size_t regions = engine().detect_text(page).size();  // the first run sets ONNX Runtime up
  for (auto _ : state) {
    regions = engine().detect_text(page).size();
  }
  // The region count of the last run is reported, to show detection found the tiled lines.
  state.counters["regions"] = static_cast<double>(regions);
  report_peak_memory(state);
}

void BM_RecognitionPerRegion(benchmark::State& state) {
  const RgbImage line = read_fixture("line.ppm");
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine().recognize_text(line));
  }
  report_peak_memory(state);
}

// Builds the page as four bytes per pixel with alpha 255, once and outside the timed loop, so only
// recognize is timed.
void BM_WholePage(benchmark::State& state) {
  use_workers(state);
  pdf::RenderedPage rendered;
  const auto& page = letter_page();
  rendered.width = page.width;
  rendered.height = page.height;
  for (std::size_t i = 0; i < std::size_t{page.width} * page.height; ++i) {
    rendered.pixels.insert(rendered.pixels.end(), page.pixel(0, 0) + i * 3,
                           page.pixel(0, 0) + i * 3 + 3);
    rendered.pixels.push_back(255);
  }
  std::size_t words = 0;
  for (auto _ : state) {
    words = engine().recognize(rendered).words.size();
  }
  state.counters["words"] = static_cast<double>(words);
  report_peak_memory(state);
}

BENCHMARK(BM_SkewSearch)->Unit(benchmark::kMillisecond);
// Arg(1) times one worker, Arg(0) the default pool.
BENCHMARK(BM_DeskewWarp)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerspectiveCropWarp)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetectionResize)->Unit(benchmark::kMillisecond);
// Few iterations fixed for the slow whole-page stages.
BENCHMARK(BM_Detection)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecognitionPerRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace corvelle::ocr

BENCHMARK_MAIN();
