#include "corvelle/ocr/ppocr_engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/ocr/char_dict.hpp"
#include "corvelle/ocr/onnx_runtime.hpp"
#include "corvelle/ocr/region_crop.hpp"
#include "corvelle/ocr/skew.hpp"
#include "corvelle/ocr/tensor.hpp"
#include "corvelle/ocr/worker_pool.hpp"

namespace corvelle::ocr {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "corvelle::ocr::ppocr_engine";
constexpr const char* kOutputName = "fetch_name_0";
constexpr std::uint32_t kRecognitionHeight = 48;  // pixels
constexpr float kMinDeskewAngle = 0.5f;           // degrees
constexpr float kPi = 3.1415927f;
// Regions are recognised side by side on the worker pool, so each recognition run keeps to its
// own thread; the one detection run of a page spreads over all workers instead.
constexpr int kRecognitionRunThreads = 1;

constexpr std::array<std::string_view, 2> kDetectionModels = {"PP-OCRv5_server_det_converted.onnx",
                                                              "det.onnx"};

struct RecognitionModel {
  std::string_view model;
  std::string_view dictionary;
  bool bgr;
};

// clang-format off
constexpr std::array<RecognitionModel, 4> kRecognitionModels = {{
    {"latin_PP-OCRv5_rec_converted.onnx", "latin_PP-OCRv5_dict.txt",   true},
    {"PP-OCRv5_server_rec.onnx",          "PP-OCRv5_server_dict.txt",  true},
    {"rec_latin_v5.onnx",                 "ppocr_keys_v1.txt",         false},
    {"rec_latin.onnx",                    "ppocr_keys_v1.txt",         false},
}};
// clang-format on

bool file_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// `mutex` locked, or Error "<what>: <reason>" when the lock cannot be taken.
std::unique_lock<std::mutex> lock_session(std::mutex& mutex, std::string_view what) {
  try {
    return std::unique_lock(mutex);
  } catch (const std::system_error& error) {
    throw Error(fmt::format("{}: {}", what, error.what()));
  }
}

struct LoadedRecognizer {
  OnnxSession session;
  std::int64_t classes;
};

// The number of classes the recognition model scores at each step: the size it declares for the
// last dimension of its output, else (a model that leaves it to run time) the size one run on a
// blank square of its input height gives. Throws Error `failure` with the reason as cause when
// the model cannot run or gives no [batch, steps, classes] output.
std::int64_t class_count(OnnxSession& session, const std::string& failure) {
  constexpr std::size_t kRank = 3;                    // batch, steps, classes
  constexpr std::int64_t kSide = kRecognitionHeight;  // pixels
  try {
    std::vector<std::int64_t> shape = session.declared_output_shape(kOutputName);
    if (shape.size() == kRank && shape.back() <= 0) {
      const FloatTensor blank{
          {1, 3, kSide, kSide},
          std::vector<float>(static_cast<std::size_t>(3 * kSide * kSide), 0.0f)};
      const OnnxOutput output = session.run(blank, kOutputName);
      shape.assign(output.view().shape.begin(), output.view().shape.end());
    }
    if (shape.size() != kRank) {
      throw Error(fmt::format("its output has {} dimensions instead of 3", shape.size()));
    }
    return shape.back();
  } catch (const Error& error) {
    throw error.context(failure);
  }
}

layout::BoundingBox corner_bounds(const std::array<PointF, 4>& corners) {
  const auto [xmin, xmax, ymin, ymax] = extent_of(corners);
  return layout::BoundingBox{xmin, ymin, xmax, ymax};
}

}  // namespace

struct PPOcrEngine::GuardedSession {
  explicit GuardedSession(OnnxSession s) : session(std::move(s)) {}
  std::mutex mutex;
  OnnxSession session;
};

PPOcrEngine::PPOcrEngine(std::string model_dir, std::unique_ptr<GuardedSession> det_session,
                         std::unique_ptr<OnnxSession> rec_session, std::vector<char32_t> char_dict,
                         bool rec_bgr)
    : model_dir_(std::move(model_dir)),
      det_session_(std::move(det_session)),
      rec_session_(std::move(rec_session)),
      char_dict_(std::move(char_dict)),
      rec_bgr_(rec_bgr) {}

PPOcrEngine::PPOcrEngine(PPOcrEngine&&) noexcept = default;
PPOcrEngine& PPOcrEngine::operator=(PPOcrEngine&&) noexcept = default;
PPOcrEngine::~PPOcrEngine() = default;

PPOcrEngine PPOcrEngine::create(const std::string& model_dir) {
  const fs::path dir(model_dir);
  std::optional<fs::path> det_path;
  for (const auto name : kDetectionModels) {
    if (file_exists(dir / name)) {
      det_path = dir / name;
      break;
    }
  }
  if (!det_path) {
    throw Error(fmt::format("Detection model not found in {}", model_dir));
  }
  const RecognitionModel* chosen = nullptr;
  for (const auto& candidate : kRecognitionModels) {
    if (file_exists(dir / candidate.model)) {
      chosen = &candidate;
      break;
    }
  }
  const fs::path rec_path = chosen != nullptr ? dir / chosen->model : fs::path();

  // Both sessions load at once, the recognition one on a thread of its own (from kept optimised
  // files, only the finding of them overlaps: OnnxSession::open makes such sessions in turn). Its
  // outcome is looked at only after the detection session's, so failures and log lines keep the
  // order of loading one after the other; on a detection failure the future's destructor waits for
  // it and releases it.
  std::future<LoadedRecognizer> rec_loading;
  if (chosen != nullptr) {
    rec_loading = std::async(std::launch::async | std::launch::deferred, [&rec_path] {
      const std::string failure =
          fmt::format("Failed to load recognition model: {}", rec_path.string());
      OnnxSession session = OnnxSession::open(rec_path, failure, kRecognitionRunThreads);
      const std::int64_t classes = class_count(session, failure);
      return LoadedRecognizer{std::move(session), classes};
    });
  }
  auto det_session = std::make_unique<GuardedSession>(OnnxSession::open(
      *det_path, fmt::format("Failed to load detection model: {}", det_path->string()),
      worker_count()));
  log::info(kTarget, "Loaded PP-OCR detection model from {}", det_path->string());

  if (chosen == nullptr) {
    throw Error(fmt::format("No recognition model found in {}", model_dir));
  }
  LoadedRecognizer recognizer = rec_loading.get();
  auto rec_session = std::make_unique<OnnxSession>(std::move(recognizer.session));
  log::info(kTarget, "Loaded PP-OCR recognition model from {} (BGR: {})", rec_path.string(),
            chosen->bgr);

  const fs::path dict_path = dir / chosen->dictionary;
  std::vector<char32_t> char_dict;
  if (file_exists(dict_path)) {
    char_dict = ppocr_engine::load_char_dict(dict_path);
    // A dictionary of another model reads every region as nothing or as the wrong characters.
    if (char_dict.size() != static_cast<std::uint64_t>(recognizer.classes)) {
      throw Error(fmt::format(
          "Character dictionary {} holds {} classes with the blank and the space, but the "
          "recognition model {} has {}",
          dict_path.string(), char_dict.size(), rec_path.string(), recognizer.classes));
    }
  } else {
    log::warn(kTarget, "Character dictionary not found at {}, using built-in Latin charset",
              dict_path.string());
    char_dict = ppocr_engine::builtin_latin_charset();
  }
  log::debug(kTarget, "Loaded character dictionary with {} characters from {}", char_dict.size(),
             dict_path.string());
  return PPOcrEngine(model_dir, std::move(det_session), std::move(rec_session),
                     std::move(char_dict), chosen->bgr);
}

std::vector<TextBox> PPOcrEngine::detect_text(const RgbImage& image) const {
  if (image.width == 0 || image.height == 0) {
    return {};
  }
  const ppocr_engine::DetectionSize size =
      ppocr_engine::detection_input_size(image.width, image.height);
  const RgbImage resized = resize_lanczos3(image, size.width, size.height);
  log::trace(kTarget, "Detection input: {}x{} -> {}x{} (scale: {:.3f}, {:.3f})", image.width,
             image.height, size.width, size.height, size.ratio_w, size.ratio_h);
  const FloatTensor input =
      ppocr_engine::image_to_tensor(resized, ppocr_engine::TensorForm::ImageNet);
  const auto lock = lock_session(det_session_->mutex, "Failed to lock detection session");
  const OnnxOutput output = det_session_->session.run(input, kOutputName);
  return ppocr_engine::boxes_from_output(output.view(), size, image.width, image.height);
}

ppocr_engine::DecodedText PPOcrEngine::read_text(const RgbImage& crop) const {
  const std::uint32_t width = ppocr_engine::recognition_width(crop.width, crop.height);
  const RgbImage resized = resize_lanczos3(crop, width, kRecognitionHeight);
  const FloatTensor input = ppocr_engine::image_to_tensor(
      resized, rec_bgr_ ? ppocr_engine::TensorForm::BgrUnit : ppocr_engine::TensorForm::Centered);
  const OnnxOutput output = rec_session_->run(input, kOutputName);
  return ppocr_engine::decode_output(output.view(), char_dict_);
}

namespace {

void log_decoded(const ppocr_engine::DecodedText& decoded) {
  log::trace(kTarget, "CTC decoded: '{}' (conf: {:.1f}%)", decoded.text, decoded.confidence);
}

}  // namespace

ppocr_engine::DecodedText PPOcrEngine::recognize_text(const RgbImage& crop) const {
  ppocr_engine::DecodedText decoded = read_text(crop);
  log_decoded(decoded);
  return decoded;
}

OcrResult PPOcrEngine::recognize(pdf::RenderedPage page) const {
  const std::uint64_t needed = std::uint64_t{page.width} * page.height;
  if (needed > std::numeric_limits<std::uint64_t>::max() / 4 || needed * 4 > page.pixels.size()) {
    throw Error("Failed to create image buffer from rendered page");
  }
  const std::uint32_t page_index = page.page_index;
  RgbImage image = rgb_from_rgba(std::move(page.pixels), page.width, page.height);

  const float angle = ppocr_engine::detect_skew_angle(to_grey(image), max_skew_angle_);
  if (std::fabs(angle) < kMinDeskewAngle) {
    log::debug(kTarget, "Skew angle {:.2f}° too small, skipping deskew", angle);
  } else {
    log::info(kTarget, "Detected skew angle: {:.2f}°, applying deskew correction", angle);
    image = rotate_about_center(image, angle * kPi / 180.0f);
  }

  const std::vector<TextBox> boxes = detect_text(image);
  log::debug(kTarget, "Detected {} text regions", boxes.size());

  OcrResult result;
  result.page_index = page_index;
  result.image_width = image.width;
  result.image_height = image.height;
  if (boxes.empty()) {
    return result;
  }
  // The regions are read side by side; their results and log lines are taken in region order.
  struct Reading {
    ppocr_engine::DecodedText decoded;
    std::optional<std::string> failure;
  };
  std::vector<Reading> readings(boxes.size());
  for_each_index(boxes.size(), [&](std::size_t i) {
    const RgbImage region = ppocr_engine::crop_region(image, i, boxes[i].points);
    try {
      readings[i].decoded = read_text(region);
    } catch (const Error& error) {
      readings[i].failure = error.message();
    }
  });
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Reading& reading = readings[i];
    if (reading.failure) {
      log::warn(kTarget, "Recognition failed for region {}: {}", i, *reading.failure);
      continue;
    }
    const ppocr_engine::DecodedText& decoded = reading.decoded;
    log_decoded(decoded);
    const std::string_view text = unicode::trim(decoded.text);
    if (text.empty()) {
      continue;
    }
    result.words.push_back({std::string(text), corner_bounds(boxes[i].points), decoded.confidence,
                            static_cast<std::uint32_t>(i)});
  }
  result.filter_noise();
  return result;
}

}  // namespace corvelle::ocr
