#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvelle/ocr/detection.hpp"
#include "corvelle/ocr/engine.hpp"
#include "corvelle/ocr/image.hpp"
#include "corvelle/ocr/recognition.hpp"
#include "corvelle/pdf/types.hpp"

namespace corvelle::ocr {

// The PP-OCR engine: a text detector and a text recogniser on ONNX Runtime with the recogniser's
// character dictionary. Built once per run; only read afterwards. The detection session sits
// behind a lock, held for its model run and the decoding of its output; the recognition session
// runs the regions of a page concurrently.
class PPOcrEngine {
 public:
  // Finds the models and the dictionary in `model_dir` and loads the two models concurrently.
  // Throws Error with the construction's messages ("Detection model not found in <dir>", ...),
  // the detection model's failure first when both fail, also when a dictionary file does not
  // hold as many classes as the recognition model scores. Ends the process when ONNX Runtime itself
  // cannot be opened.
  static PPOcrEngine create(const std::string& model_dir);

  PPOcrEngine(PPOcrEngine&&) noexcept;
  PPOcrEngine& operator=(PPOcrEngine&&) noexcept;
  ~PPOcrEngine();

  // The words of one rendered page, deskewed and noise-filtered; the page's pixel buffer becomes
  // the RGB image. Throws Error when the page buffer is too short or detection fails.
  OcrResult recognize(pdf::RenderedPage page) const;

  // The text regions of `image` in reading order. Throws Error on a failed or unusable model run.
  std::vector<TextBox> detect_text(const RgbImage& image) const;

  // The text of one cropped region and its confidence, with its trace line. Throws Error on a
  // failed or unusable model run.
  ppocr_engine::DecodedText recognize_text(const RgbImage& crop) const;

  const std::string& model_dir() const { return model_dir_; }
  const std::vector<char32_t>& char_dict() const { return char_dict_; }
  float max_skew_angle() const { return max_skew_angle_; }
  bool rec_bgr() const { return rec_bgr_; }
  bool binarize() const { return binarize_; }
  bool deskew() const { return deskew_; }
  std::uint8_t binarize_threshold() const { return binarize_threshold_; }

 private:
  struct GuardedSession;
  PPOcrEngine(std::string model_dir, std::unique_ptr<GuardedSession> det_session,
              std::unique_ptr<OnnxSession> rec_session, std::vector<char32_t> char_dict,
              bool rec_bgr);

  // `recognize_text` without its log line; safe to call from several threads at once.
  ppocr_engine::DecodedText read_text(const RgbImage& crop) const;

  std::string model_dir_;
  std::unique_ptr<GuardedSession> det_session_;
  std::unique_ptr<OnnxSession> rec_session_;
  std::vector<char32_t> char_dict_;
  float max_skew_angle_ = 5.0f;  // degrees
  bool rec_bgr_ = false;
  bool binarize_ = false;
  bool deskew_ = true;
  std::uint8_t binarize_threshold_ = 128;
};

}  // namespace corvelle::ocr
