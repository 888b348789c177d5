// Measures how exactly the recogniser reads poor scans, for each way of feeding it a text region:
// input form, resize filter, padding and crop margin. Reads the scans that
// scripts/fixtures/scans.py writes (NAME.pdf, NAME.truth.txt, NAME.expected.json), renders each
// page at 300 dpi, deskews it and detects its regions as the program does, then reads every region
// once per variant and compares with what the page prints. Prints one markdown table.
//
// Usage, from the repository root: build/corvelle_bench_ocr_accuracy SCAN_DIR [--misreads]
//   --misreads also lists every amount and date that a variant did not read exactly.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/e2e/edit_distance.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/ocr/image.hpp"
#include "corvelle/ocr/onnx_runtime.hpp"
#include "corvelle/ocr/ppocr_engine.hpp"
#include "corvelle/ocr/recognition.hpp"
#include "corvelle/ocr/region_crop.hpp"
#include "corvelle/ocr/skew.hpp"
#include "corvelle/ocr/tensor.hpp"
#include "corvelle/ocr/worker_pool.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/ocr_amounts.hpp"
#include "corvelle/pdf/render.hpp"
#include "corvelle/transaction/normalizer.hpp"

namespace corvelle::ocr {
namespace {

namespace fs = std::filesystem;
using ppocr_engine::TensorForm;

constexpr std::uint32_t kDpi = 300;  // as the program renders pages for OCR
// PDF coordinates are in points, 72 per inch, so prepare scales them by kDpi / kPointsPerInch =
// 300 / 72 ≈ 4.17 pixels per point.
constexpr float kPointsPerInch = 72.0f;
constexpr float kMinDeskewAngle = 0.5f;  // degrees, as page recognition
// Converts the skew angle from degrees to radians, both for rotate_about_center and for mapping
// printed centres into the deskewed page.
constexpr float kPi = 3.1415927f;
constexpr std::uint32_t kInputHeight = 48;   // pixels, the recogniser's input height
constexpr std::uint32_t kPaddedWidth = 320;  // pixels, the reference recogniser's input width
// Name of the output tensor that read_crop asks the session for after each run.
constexpr const char* kOutputName = "fetch_name_0";
constexpr const char* kRecognitionModel = "models/ppocr/rec_latin.onnx";

// Lanczos3 goes through the project's resize_lanczos3, Bilinear through OpenCV's INTER_LINEAR; see
// resized.
enum class Resize { Lanczos3, Bilinear };

// One way of turning a detected region into the recogniser's input.
struct Variant {
  // Row label of the table and heading of the variant's list under --misreads.
  const char* name;
  TensorForm form;
  Resize resize = Resize::Lanczos3;
  bool padded = false;                // right-padded with tensor value 0 up to kPaddedWidth
  // A default margin is also what read_region passes for the tight second reading.
  ppocr_engine::CropMargin margin{};  // widening of the region; none: the tight cut
  // When set, every region costs two recogniser runs.
  bool second_tight = false;          // read tight as well, keep the more confident reading
};

// The same fraction along and across the line: the first member widens along the line, the second
// across it, as the rows with {0.15f, 0} and {0, 0.15f} are named.
constexpr ppocr_engine::CropMargin kAllSides(float m) {
  return {m, m};
}

// clang-format off
const std::vector<Variant> kVariants = {
    {"centred -1..1, Lanczos3",                TensorForm::Centered},
    {"ImageNet, Lanczos3",                     TensorForm::ImageNet},
    {"BGR 0..1, Lanczos3",                     TensorForm::BgrUnit},
    {"centred -1..1, bilinear",                TensorForm::Centered, Resize::Bilinear},
    {"ImageNet, bilinear",                     TensorForm::ImageNet, Resize::Bilinear},
    {"centred -1..1, Lanczos3, padded to 320", TensorForm::Centered, Resize::Lanczos3, true},
    {"ImageNet, Lanczos3, padded to 320",      TensorForm::ImageNet, Resize::Lanczos3, true},
    {"centred -1..1, Lanczos3, margin 15 %",   TensorForm::Centered, Resize::Lanczos3, false, kAllSides(0.15f)},
    {"ImageNet, Lanczos3, margin 15 %",        TensorForm::ImageNet, Resize::Lanczos3, false, kAllSides(0.15f)},
    {"centred, margin 5 %",                    TensorForm::Centered, Resize::Lanczos3, false, kAllSides(0.05f)},
    {"centred, margin 10 %",                   TensorForm::Centered, Resize::Lanczos3, false, kAllSides(0.10f)},
    {"centred, margin 20 %",                   TensorForm::Centered, Resize::Lanczos3, false, kAllSides(0.20f)},
    {"centred, margin 15 % along the line only", TensorForm::Centered, Resize::Lanczos3, false, {0.15f, 0}},
    {"centred, margin 15 % across the line only", TensorForm::Centered, Resize::Lanczos3, false, {0, 0.15f}},
    {"centred, margin 5 % along, 15 % across", TensorForm::Centered, Resize::Lanczos3, false, {0.05f, 0.15f}},
    {"centred, margin 15 % along, 5 % across", TensorForm::Centered, Resize::Lanczos3, false, {0.15f, 0.05f}},
    {"centred, margin 15 %, second reading tight", TensorForm::Centered, Resize::Lanczos3, false, kAllSides(0.15f), true},
};
// clang-format on

enum class Kind { Date, Amount, Text };

// One line of NAME.truth.txt: a printed item with its page, box and kind.
struct TruthItem {
  std::uint32_t page = 0;                // from 1
  // Only the box centre is used, to match the item to a region, and x0, to order items left to
  // right.
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // points
  Kind kind = Kind::Text;
  std::string text;
};

struct Document {
  std::string name;
  std::vector<TruthItem> items;
  locale::NumberFormat format;
  // The highest page number among the truth items, so pages after the last one with an item are
  // never read.
  std::uint32_t pages = 0;
};

// A truth line reads "page x0 y0 x1 y1 kind text", e.g. "2 72 100 150 112 amount 1,234.56" gives
// page 2, kind Amount, text "1,234.56"; the text is the rest of the line, inner spaces included.
Document read_document(const fs::path& dir, const std::string& name) {
  Document doc;
  doc.name = name;
  std::ifstream truth(dir / (name + ".truth.txt"));
  std::string line;
  while (std::getline(truth, line)) {
    std::istringstream in(line);
    TruthItem item;
    std::string kind;
    in >> item.page >> item.x0 >> item.y0 >> item.x1 >> item.y1 >> kind;
    // Skips the one separator after the kind, so getline takes the text as printed.
    in.get();
    std::getline(in, item.text);
    // Any kind word other than date or amount counts as Text: its characters are scored, but it is
    // never judged as a number.
    item.kind = kind == "date" ? Kind::Date : kind == "amount" ? Kind::Amount : Kind::Text;
    doc.pages = std::max(doc.pages, item.page);
    doc.items.push_back(std::move(item));
  }
  std::ifstream expected(dir / (name + ".expected.json"));
  const auto code = nlohmann::json::parse(expected).at("locale").get<std::string>();
  // The separators come from the locale named in expected.json through the parser's own config, so
  // numbers are split the way the program splits them; at() throws when the locale key is absent.
  doc.format = parser::ParserConfig::from_locale(locale::registry::get_locale(code)).number_format;
  return doc;
}

// A detected region and the printed items whose centres lie in it, left to right.
struct Region {
  // As the detector returned them, in pixels of the deskewed page.
  std::array<PointF, 4> corners;
  // Points into the Document's items, so the Document must live as long as the region; in run it
  // lives through the whole page loop.
  std::vector<const TruthItem*> items;
};

// The result is always kInputHeight rows high and `width` columns wide. The bilinear path wraps
// both pixel buffers in cv::Mat headers without copying; const_cast only satisfies the Mat
// constructor, and the source is only read. Since target already has the requested size and type,
// cv::resize writes straight into out's buffer.
RgbImage resized(const RgbImage& crop, std::uint32_t width, Resize resize) {
  if (resize == Resize::Lanczos3) {
    return resize_lanczos3(crop, width, kInputHeight);
  }
  RgbImage out(width, kInputHeight);
  const cv::Mat source(static_cast<int>(crop.height), static_cast<int>(crop.width), CV_8UC3,
                       const_cast<std::uint8_t*>(crop.data.data()));
  cv::Mat target(static_cast<int>(kInputHeight), static_cast<int>(width), CV_8UC3, out.data.data());
  cv::resize(source, target, target.size(), 0, 0, cv::INTER_LINEAR);
  return out;
}

// The tensor is [1, 3, 48, W]: each of the 3 × 48 rows of W values is copied to the start of a
// 320-value row, and the rest stays 0. With W = 200, columns 200 to 319 of every row are 0. Inputs
// 320 wide or more come back unchanged, never cut.
FloatTensor padded(const FloatTensor& input) {
  const auto width = static_cast<std::size_t>(input.shape[3]);
  if (width >= kPaddedWidth) {
    return input;
  }
  FloatTensor out;
  out.shape = {1, 3, kInputHeight, kPaddedWidth};
  out.data.assign(3 * kInputHeight * kPaddedWidth, 0.0f);
  for (std::size_t row = 0; row < 3 * kInputHeight; ++row) {
    std::copy_n(&input.data[row * width], width, &out.data[row * kPaddedWidth]);
  }
  return out;
}

// Crops the region with `margin`, picks the input width from the crop's size, resizes to 48 rows,
// converts to the variant's tensor form, optionally pads, runs the model and decodes the output
// with the dictionary.
ppocr_engine::DecodedText read_crop(OnnxSession& session, const std::vector<char32_t>& dict,
                                    const RgbImage& page, const Region& region,
                                    const Variant& variant, ppocr_engine::CropMargin margin) {
  const RgbImage crop = ppocr_engine::crop_region(page, 0, region.corners, margin);
  const std::uint32_t width = ppocr_engine::recognition_width(crop.width, crop.height);
  FloatTensor input =
      ppocr_engine::image_to_tensor(resized(crop, width, variant.resize), variant.form);
  if (variant.padded) {
    input = padded(input);
  }
  return ppocr_engine::decode_output(session.run(input, kOutputName).view(), dict);
}

// Only the text is returned; confidence decides between the two readings and nothing else. Because
// the comparison is strict, a tie keeps the widened reading.
std::string read_region(OnnxSession& session, const std::vector<char32_t>& dict,
                        const RgbImage& page, const Region& region, const Variant& variant) {
  ppocr_engine::DecodedText read = read_crop(session, dict, page, region, variant, variant.margin);
  if (variant.second_tight) {
    ppocr_engine::DecodedText tight = read_crop(session, dict, page, region, variant, {});
    if (tight.confidence > read.confidence) {
      read = std::move(tight);
    }
  }
  return read.text;
}

// White space is removed before decoding, so spacing never counts as an error, and lengths are in
// code points, not bytes.
std::u32string compact(std::string_view text) {
  return unicode::decode(unicode::without_white_space(text));
}

bool is_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// The compact text with every character that is no digit and no separator of `format` turned
// into a bar, so that signs and currency do not count but still part numbers.
std::u32string numbers_of(std::string_view text, const locale::NumberFormat& format) {
  std::u32string out = compact(text);
  for (char32_t& c : out) {
    if (!is_digit(c) && c != format.decimal_separator && c != format.thousands_separator) {
      c = U'|';
    }
  }
  return out;
}

// Whether `whole` holds `part` with no digit right before or after it.
bool holds_number(const std::u32string& whole, const std::u32string& part) {
  for (std::size_t at = whole.find(part); at != std::u32string::npos;
       at = whole.find(part, at + 1)) {
    const bool before = at > 0 && is_digit(whole[at - 1]);
    const bool after = at + part.size() < whole.size() && is_digit(whole[at + part.size()]);
    if (!before && !after) {
      return true;
    }
  }
  return false;
}

// The number of a printed date or amount: its digits and separators, without sign or currency.
std::u32string printed_number(std::string_view text, const locale::NumberFormat& format) {
  // Bars are trimmed only at the ends, so inner ones stay: "Jan 15, 2024" with ',' as thousands
  // separator gives "15,2024". Text with no digit and no separator gives an empty string.
  std::u32string out = numbers_of(text, format);
  const auto first = out.find_first_not_of(U'|');
  const auto last = out.find_last_not_of(U'|');
  return first == std::u32string::npos ? std::u32string() : out.substr(first, last - first + 1);
}

// One per variant, summed over every page of every document.
struct Tally {
  // Compact characters of all printed items on the pages read; errors adds edit distances, the
  // characters of unmatched items and every character read in regions that hold no item.
  std::size_t characters = 0;
  std::size_t errors = 0;
  std::size_t amounts = 0;
  std::size_t amounts_exact = 0;
  std::size_t separator_lost = 0;  // digits right, decimal separator missing
  std::size_t dates = 0;
  std::size_t dates_exact = 0;
  // What the program would make of each amount read alone in its region, after the gap guard.
  std::size_t guarded_exact = 0;
  std::size_t guarded_left_out = 0;
  std::size_t guarded_larger = 0;
  std::size_t guarded_other = 0;
  std::size_t unguarded_larger = 0;  // read larger than printed by the amount parser alone
  std::vector<std::string> misreads;
};

// The size of an amount text as the amount parser reads it; nothing when it refuses the text.
std::optional<Decimal> size_of(std::string_view text, const locale::NumberFormat& format) {
  try {
    return transaction::normalizer::parse_amount(text, format).abs();
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Called only for regions holding this one amount. The printed text goes to parse_amount without a
// guard, so a printed amount it refuses throws out of run and ends the whole run.
void judge_amount(const TruthItem& item, const std::string& read, const Document& doc,
                  Tally& tally) {
  const Decimal printed = transaction::normalizer::parse_amount(item.text, doc.format).abs();
  const std::optional<Decimal> unguarded = size_of(read, doc.format);
  // Compares absolute sizes: printed 45.00 read as "145.00" counts; a reading the parser refuses
  // counts nothing.
  tally.unguarded_larger += unguarded && *unguarded > printed ? 1u : 0u;
  const parser::ocr_amounts::AmountReading reading =
      parser::ocr_amounts::read_ocr_amount(read, doc.format);
  if (reading.reading == parser::ocr_amounts::GapReading::Unreadable) {
    ++tally.guarded_left_out;
    return;
  }
  // The guarded text is parsed again; a refused text or a smaller value both land in
  // guarded_other.
  const std::optional<Decimal> value = size_of(reading.text, doc.format);
  if (value && *value == printed) {
    ++tally.guarded_exact;
  } else if (value && *value > printed) {
    ++tally.guarded_larger;
  } else {
    ++tally.guarded_other;
  }
}

// The region's printed items, joined left to right, are compared with the compact reading by edit
// distance. A region holding no item adds every character read as an error.
void judge_region(const Region& region, const std::string& read, const Document& doc,
                  Tally& tally) {
  std::u32string printed;
  for (const TruthItem* item : region.items) {
    printed += compact(item->text);
  }
  const std::u32string got = compact(read);
  tally.errors += region.items.empty() ? got.size() : testing::edit_distance(printed, got);
  for (const TruthItem* item : region.items) {
    if (item->kind == Kind::Text) {
      continue;
    }
    // An item is exact when its digits and separators appear in the reading with no digit directly
    // before or after them.
    const std::u32string want = printed_number(item->text, doc.format);
    const bool exact = holds_number(numbers_of(read, doc.format), want);
    if (item->kind == Kind::Date) {
      ++tally.dates;
      tally.dates_exact += exact ? 1u : 0u;
    } else {
      ++tally.amounts;
      tally.amounts_exact += exact ? 1u : 0u;
      std::u32string lost = want;
      // Drops the last decimal separator: "1,234.56" becomes "1,23456". Every printed amount must
      // hold the format's decimal separator; otherwise rfind gives npos and erase throws
      // std::out_of_range.
      lost.erase(lost.rfind(doc.format.decimal_separator), 1);
      // Counted only when the amount is not exact, so separator_lost is part of the amounts that
      // were not read exactly.
      tally.separator_lost += !exact && holds_number(numbers_of(read, doc.format), lost) ? 1u : 0u;
      // The amount parser's view is judged only where the reading holds nothing but this amount.
      if (region.items.size() == 1) {
        judge_amount(*item, read, doc, tally);
      }
    }
    // The whole region's reading is recorded, so the list shows what was read around the number.
    if (!exact) {
      tally.misreads.push_back(fmt::format("{}: '{}' read '{}'", doc.name, item->text, read));
    }
  }
}

// The page as page recognition sees it: rendered, deskewed, its regions detected and each
// matched with the printed items whose centres it holds.
struct PreparedPage {
  RgbImage image;
  std::vector<Region> regions;
  std::size_t unmatched_characters = 0;  // of printed items in no region
};

// Truth pages count from 1, the renderer from 0, hence page - 1. Each printed centre is mapped
// into the deskewed image and given to the smallest region whose axis-aligned extent holds it.
PreparedPage prepare(const PPOcrEngine& engine, const fs::path& pdf, const Document& doc,
                     std::uint32_t page) {
  pdf::RenderedPage rendered = pdf::render::render_page(pdf, page - 1, kDpi);
  PreparedPage out;
  out.image = rgb_from_rgba(std::move(rendered.pixels), rendered.width, rendered.height);
  float theta = ppocr_engine::detect_skew_angle(to_grey(out.image), engine.max_skew_angle());
  // Skews under 0.5 degrees count as none: the image is not resampled and the centres are mapped
  // with angle 0.
  if (std::fabs(theta) < kMinDeskewAngle) {
    theta = 0;
  } else {
    out.image = rotate_about_center(out.image, theta * kPi / 180.0f);
  }
  for (const TextBox& box : engine.detect_text(out.image)) {
    out.regions.push_back({box.points, {}});
  }
  // A printed point p lands at R(-theta)(p - c) + c in the deskewed image.
  const float angle = theta * kPi / 180.0f;
  const float cx = static_cast<float>(out.image.width) * 0.5f;
  const float cy = static_cast<float>(out.image.height) * 0.5f;
  // About 4.17 pixels per point: x = 72 pt lands at 300 px.
  const float scale = static_cast<float>(kDpi) / kPointsPerInch;
  for (const TruthItem& item : doc.items) {
    if (item.page != page) {
      continue;
    }
    // The item's centre in pixels, relative to the centre of the deskewed image.
    const float px = (item.x0 + item.x1) * 0.5f * scale - cx;
    const float py = (item.y0 + item.y1) * 0.5f * scale - cy;
    // With theta = 0 this gives x = px + cx and y = py + cy, the unrotated centre.
    const float x = std::cos(angle) * px + std::sin(angle) * py + cx;
    const float y = -std::sin(angle) * px + std::cos(angle) * py + cy;
    Region* best = nullptr;
    float best_area = 0;
    for (Region& region : out.regions) {
      // The axis-aligned box of the four corners, a little larger than a tilted quadrilateral.
      const Extent e = extent_of(region.corners);
      const float area = (e.xmax - e.xmin) * (e.ymax - e.ymin);
      if (x >= e.xmin && x <= e.xmax && y >= e.ymin && y <= e.ymax &&
          (best == nullptr || area < best_area)) {
        best = &region;
        best_area = area;
      }
    }
    if (best == nullptr) {
      out.unmatched_characters += compact(item.text).size();
    } else {
      best->items.push_back(&item);
    }
  }
  // Left-to-right order makes the joined printed text in judge_region follow reading order;
  // std::sort is not stable, so items with equal x0 may come in any order.
  for (Region& region : out.regions) {
    std::sort(region.items.begin(), region.items.end(),
              [](const TruthItem* a, const TruthItem* b) { return a->x0 < b->x0; });
  }
  return out;
}

// Gives "-" when there is nothing to count; 987 of 1000 gives "98.7 %".
std::string percent(std::size_t part, std::size_t whole) {
  return whole == 0 ? "-"
                    : fmt::format("{:.1f} %",
                                  100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

// Model paths are relative to the working directory, hence the run from the repository root. The
// engine renders, deskews and detects; the separate recognition session takes each variant's
// tensor directly.
int run(const fs::path& dir, bool misreads) {
  const PPOcrEngine engine = PPOcrEngine::create("models/ppocr");
  OnnxSession session =
      OnnxSession::open(kRecognitionModel, "Failed to load recognition model", worker_count());
  std::vector<std::string> names;
  // A document is found by its truth file; its PDF and expected.json are looked up next to it.
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (file.ends_with(".truth.txt")) {
      names.push_back(file.substr(0, file.size() - std::string_view(".truth.txt").size()));
    }
  }
  // Sorting fixes the order of pages in the progress output and of the misread lists.
  std::sort(names.begin(), names.end());

  std::vector<Tally> tallies(kVariants.size());
  std::size_t pages = 0;
  for (const std::string& name : names) {
    const Document doc = read_document(dir, name);
    for (std::uint32_t page = 1; page <= doc.pages; ++page) {
      std::cerr << "ocr_accuracy: " << name << " page " << page << "\n";
      // Each page is prepared once and every variant reads the same regions, so the variants
      // differ only in how a region becomes the model's input.
      const PreparedPage prepared = prepare(engine, dir / (name + ".pdf"), doc, page);
      ++pages;
      for (std::size_t v = 0; v < kVariants.size(); ++v) {
        Tally& tally = tallies[v];
        // Unmatched characters and the page's character count do not depend on the variant, so
        // each tally gets the same amounts.
        tally.errors += prepared.unmatched_characters;
        for (const TruthItem& item : doc.items) {
          tally.characters += item.page == page ? compact(item.text).size() : 0u;
        }
        for (const Region& region : prepared.regions) {
          judge_region(
              region,
              read_region(session, engine.char_dict(), prepared.image, region, kVariants[v]), doc,
              tally);
        }
      }
    }
  }

  fmt::print("{} documents, {} pages.\n\n", names.size(), pages);
  fmt::print(
      "| input | characters right | amounts exact | separator lost | dates exact | "
      "larger without the gap guard | with it: exact / left out / larger / other |\n");
  fmt::print("|---|---:|---:|---:|---:|---:|---|\n");
  for (std::size_t v = 0; v < kVariants.size(); ++v) {
    const Tally& t = tallies[v];
    fmt::print(
        "| {} | {} | {} of {} | {} | {} of {} | {} | {} / {} / {} / {} |\n", kVariants[v].name,
        percent(t.characters - std::min(t.errors, t.characters), t.characters), t.amounts_exact,
        t.amounts, t.separator_lost, t.dates_exact, t.dates, t.unguarded_larger, t.guarded_exact,
        t.guarded_left_out, t.guarded_larger, t.guarded_other);
  }
  if (misreads) {
    for (std::size_t v = 0; v < kVariants.size(); ++v) {
      fmt::print("\n{}:\n", kVariants[v].name);
      for (const std::string& line : tallies[v].misreads) {
        fmt::print("- {}\n", line);
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace corvelle::ocr

int main(int argc, char** argv) {
  // Accepts exactly one scan directory and an optional --misreads, else exits with 2.
  if (argc < 2 || argc > 3 || (argc == 3 && std::string_view(argv[2]) != "--misreads")) {
    std::cerr << "usage: corvelle_bench_ocr_accuracy SCAN_DIR [--misreads]\n";
    return 2;
  }
  // Runs before run opens the recognition session with worker_count().
  corvelle::ocr::configure_worker_pool();
  try {
    // A corvelle Error gives exit code 1 with its message; other exceptions are not caught here.
    return corvelle::ocr::run(argv[1], argc == 3);
  } catch (const corvelle::Error& error) {
    std::cerr << "ocr_accuracy: " << error.message() << "\n";
    return 1;
  }
}
