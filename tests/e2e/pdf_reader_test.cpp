#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvelle/core/error.hpp"
#include "corvelle/core/heap.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/layout/builder.hpp"
#include "corvelle/ocr/detector.hpp"
#include "corvelle/pdf/reader.hpp"
#include "corvelle/pdf/render.hpp"
#include "process.hpp"
#include "scoped_environment.hpp"

namespace corvelle::pdf::reader {
namespace {

namespace fs = std::filesystem;
using corvelle::testing::kBoundFixtures;
using corvelle::testing::kPageFixtures;
using corvelle::testing::kRealPdfium;
using corvelle::testing::ScopedEnv;
using corvelle::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::size_t kMinTextChars = 100;
constexpr float kMaxImageCoverage = 0.5f;
constexpr float kBoxTolerance = 0.5f;  // points
const fs::path kScannedStatement =
    fs::path(CORVELLE_SOURCE_DIR) / "tests/fixtures/statements/en_us_checking_scanned.pdf";

class PageReading : public ::testing::Test {
 protected:
  ScopedEnv env_{"PDFIUM_LIB_PATH", kRealPdfium.string()};
};

std::string text_of(const std::vector<CharBox>& chars) {
  std::string text;
  for (const auto& c : chars) {
    unicode::append_utf8(text, c.ch);
  }
  return text;
}

Error read_error(const fs::path& path) {
  try {
    read_page_models(path);
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "reading " << path << " succeeded";
  return Error("");
}

TEST_F(PageReading, KnownLineGivesItsCharactersWhereTheyWereDrawn) {
  std::ifstream in(kPageFixtures / "text_line.json");
  const auto expected = nlohmann::json::parse(in);
  log::Capture capture;

  const auto models = read_page_models(kPageFixtures / "text_line.pdf");
  ASSERT_EQ(models.size(), 1u);
  const PageModel& page = models[0];
  EXPECT_EQ(page.page_index, 0u);
  EXPECT_EQ(page.width, expected["page_width"].get<float>());
  EXPECT_EQ(page.height, expected["page_height"].get<float>());
  EXPECT_EQ(page.image_coverage, 0.0f);

  const auto& chars = expected["chars"];
  std::string expected_text;
  for (const auto& c : chars) {
    expected_text += c["ch"].get<std::string>();
  }
  ASSERT_EQ(text_of(page.chars), expected_text);
  const float baseline = expected["baseline_from_top"].get<float>();
  const float size = expected["font_size"].get<float>();
  for (std::size_t i = 0; i < page.chars.size(); ++i) {
    SCOPED_TRACE(i);
    const CharBox& c = page.chars[i];
    if (c.ch != U' ') {
      EXPECT_NEAR(c.x0, chars[i]["x0"].get<float>(), kBoxTolerance);
      EXPECT_NEAR(c.x1, chars[i]["x1"].get<float>(), kBoxTolerance);
    }
    EXPECT_LT(c.y0, baseline);
    EXPECT_GT(c.y1, baseline);
    EXPECT_GT(c.y1 - c.y0, 0.9f * size);
    EXPECT_LT(c.y1 - c.y0, 1.5f * size);
    ASSERT_TRUE(c.angle.has_value());
    EXPECT_NEAR(*c.angle, 0.0f, 1e-3f);
  }

  const std::string target = "corvelle::pdf::reader";
  EXPECT_THAT(capture.messages(log::Level::Debug, target),
              ElementsAre("Processing page 1 (612x792 points)", "Page 1 image coverage: 0.0%",
                          fmt::format("Page 1 extracted {} characters", expected_text.size())));
}

TEST_F(PageReading, LineEndsAndTabsOfTheTextLayerAreDropped) {
  const auto models = read_page_models(kPageFixtures / "mixed.pdf");
  ASSERT_EQ(models.size(), 2u);
  ASSERT_GE(models[0].chars.size(), kMinTextChars);
  for (const auto& c : models[0].chars) {
    EXPECT_FALSE(c.ch < 0x20 || (c.ch >= 0x7F && c.ch <= 0x9F)) << static_cast<unsigned>(c.ch);
  }
}

TEST_F(PageReading, FullPageImageIsScanned) {
  const auto models = read_page_models(kPageFixtures / "scanned.pdf");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_THAT(models[0].chars, IsEmpty());
  EXPECT_FLOAT_EQ(models[0].image_coverage, 1.0f);
  EXPECT_TRUE(ocr::detector::page_needs_ocr(models[0], kMinTextChars, kMaxImageCoverage));
}

TEST_F(PageReading, MixedDocumentDecidesPerPage) {
  const auto models = read_page_models(kPageFixtures / "mixed.pdf");
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[1].page_index, 1u);
  EXPECT_FALSE(ocr::detector::page_needs_ocr(models[0], kMinTextChars, kMaxImageCoverage));
  EXPECT_THAT(models[1].chars, IsEmpty());
  EXPECT_TRUE(ocr::detector::page_needs_ocr(models[1], kMinTextChars, kMaxImageCoverage));
}

TEST_F(PageReading, ImageCoverageIsCappedAndCountsTheBoxAroundARotatedImage) {
  const auto models = read_page_models(kPageFixtures / "images.pdf");
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].image_coverage, 1.0f);  // three half-page images
  const float page_area = 612.0f * 792.0f;
  const float turned_square_box = 2.0f * 100.0f * 100.0f;  // (100 * sqrt 2) squared
  EXPECT_NEAR(models[1].image_coverage, turned_square_box / page_area, 1e-3f);
}

TEST_F(PageReading, SidewaysTextReportsItsAngleAndIsLeftOutOfChunks) {
  const auto models = read_page_models(kPageFixtures / "rotated_text.pdf");
  ASSERT_EQ(models.size(), 1u);
  std::size_t sideways = 0;
  for (const auto& c : models[0].chars) {
    ASSERT_TRUE(c.angle.has_value());
    if (std::fabs(*c.angle - 270.0f) < 0.01f || std::fabs(*c.angle - 90.0f) < 0.01f) {
      ++sideways;
    }
  }
  EXPECT_EQ(sideways, std::string("Sideways").size());

  const auto chunks = layout::builder::build_chunks_from_chars(models[0]);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].text, "Upright");
}

std::vector<std::string> chunk_texts(const PageModel& page) {
  std::vector<std::string> texts;
  for (const auto& chunk : layout::builder::build_chunks_from_chars(page)) {
    texts.push_back(chunk.text);
  }
  return texts;
}

TEST_F(PageReading, TurnedPagesAreReadAsTheyAreDisplayed) {
  // Letter portrait pages stored with /Rotate 90, 180 and 270, each upright as displayed.
  const auto models = read_page_models(kPageFixtures / "rotated_statement.pdf");
  ASSERT_EQ(models.size(), 3u);
  const struct {
    float width;
    float height;
    std::vector<std::string> rows;
  } pages[] = {
      {792,
       612,
       {"02/03/2024", "POS PURCHASE CORNER GROCERY", "-47.03", "02/05/2024",
        "PAYROLL DEPOSIT NORTHWIND", "2,150.00"}},
      {612,
       792,
       {"02/09/2024", "CARD PAYMENT RIVER CAFE", "-12.80", "02/14/2024", "ATM WITHDRAWAL MAIN ST",
        "-60.00"}},
      {792,
       612,
       {"02/20/2024", "ONLINE TRANSFER SAVINGS", "-300.00", "02/27/2024", "UTILITY BILL CITY WATER",
        "-42.00"}},
  };
  for (std::size_t i = 0; i < models.size(); ++i) {
    SCOPED_TRACE(i);
    const PageModel& page = models[i];
    EXPECT_EQ(page.width, pages[i].width);
    EXPECT_EQ(page.height, pages[i].height);
    for (const auto& c : page.chars) {
      if (c.ch != U' ') {  // PDFium's own word breaks carry no angle
        ASSERT_TRUE(c.angle.has_value());
        EXPECT_NEAR(std::remainder(*c.angle, 360.0f), 0.0f, 1e-3f);
      }
      EXPECT_GE(c.x0, 0.0f);
      EXPECT_LE(c.x1, page.width);
      EXPECT_GE(c.y0, 0.0f);
      EXPECT_LE(c.y1, page.height);
    }
    std::vector<std::string> expected = {"Harborline Bank (invented)", "Checking account statement",
                                         "Date", "Description", "Amount"};
    expected.insert(expected.end(), pages[i].rows.begin(), pages[i].rows.end());
    EXPECT_EQ(chunk_texts(page), expected);
    // "Date" was drawn 72 points from the displayed left edge on a baseline 100 from the top.
    const auto date = std::find_if(page.chars.begin(), page.chars.end(),
                                   [](const CharBox& c) { return c.ch == U'D'; });
    ASSERT_NE(date, page.chars.end());
    EXPECT_NEAR(date->x0, 72.0f, kBoxTolerance);
    EXPECT_LT(date->y0, 100.0f);
    EXPECT_GT(date->y1, 100.0f);
  }
}

TEST_F(PageReading, PageStoredTurnedWithItsTextRunningDownIsNamedInAWarning) {
  // Upright on the stored portrait, /Rotate 90: as displayed every line runs down the page, so
  // all its characters but PDFium's 13 word breaks are left out and the page gives no chunk.
  const auto models = read_page_models(kPageFixtures / "sideways_statement.pdf");
  ASSERT_EQ(models.size(), 1u);
  log::Capture capture;
  EXPECT_THAT(chunk_texts(models[0]), IsEmpty());
  EXPECT_THAT(capture.messages(log::Level::Warn, "corvelle::layout::builder"),
              ElementsAre("Page 1: 316 of its 329 characters are turned away from horizontal and "
                          "left out"));
}

TEST_F(PageReading, DiagonalWatermarkIsLeftOutOfTheChunks) {
  // "SAMPLE" at 30 degrees and "COPY" at 330 degrees cross dates, descriptions and amounts.
  const auto models = read_page_models(kPageFixtures / "watermarked_statement.pdf");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_THAT(
      chunk_texts(models[0]),
      ElementsAre("Harborline Bank (invented)", "Checking account statement", "Date", "Description",
                  "Amount", "02/03/2024", "POS PURCHASE CORNER GROCERY", "-47.03", "02/05/2024",
                  "PAYROLL DEPOSIT NORTHWIND", "2,150.00", "02/09/2024", "CARD PAYMENT RIVER CAFE",
                  "-12.80", "02/14/2024", "ATM WITHDRAWAL MAIN ST", "-60.00", "02/20/2024",
                  "ONLINE TRANSFER SAVINGS", "-300.00", "02/27/2024", "UTILITY BILL CITY WATER",
                  "-42.00"));
}

TEST_F(PageReading, ImagesInsideFormsCountWithTheFormsTransforms) {
  // The scan sits in a form inside a form; their transforms take it onto the lower three quarters
  // of the page.
  const auto models = read_page_models(kPageFixtures / "form_scan.pdf");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_THAT(models[0].chars, IsEmpty());
  EXPECT_NEAR(models[0].image_coverage, 0.75f, 1e-4f);
  EXPECT_TRUE(ocr::detector::page_needs_ocr(models[0], kMinTextChars, kMaxImageCoverage));
}

TEST_F(PageReading, DateFragmentsAreSeparateChunksUntilMerged) {
  const auto models = read_page_models(kPageFixtures / "dates.pdf");
  ASSERT_EQ(models.size(), 1u);
  const auto chunks = layout::builder::build_chunks_from_chars(models[0]);
  std::vector<std::string> texts;
  for (const auto& chunk : chunks) {
    texts.push_back(chunk.text);
  }
  EXPECT_THAT(texts, ElementsAre("15", "Jan", "2024", "Jan", "15,", "2024"));

  std::vector<std::string> merged;
  for (const auto& chunk : layout::builder::merge_date_fragments(chunks)) {
    merged.push_back(chunk.text);
  }
  EXPECT_THAT(merged, ElementsAre("15 Jan 2024", "Jan 15, 2024"));
}

TEST_F(PageReading, EmptyPageHasNoCharactersAndIsNotScanned) {
  const auto models = read_page_models(kPageFixtures / "empty_a4.pdf");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].width, 595.0f);
  EXPECT_EQ(models[0].height, 842.0f);
  EXPECT_THAT(models[0].chars, IsEmpty());
  EXPECT_FALSE(ocr::detector::page_needs_ocr(models[0], kMinTextChars, kMaxImageCoverage));
}

TEST_F(PageReading, DocumentThatYieldsNoPageIsAnErrorNamingThePage) {
  // An empty result would pass for a statement without transactions.
  const struct {
    const char* file;
    const char* cause;
  } cases[] = {
      {"zero_pages.pdf", "the document has no pages"},
      {"deep_page_tree.pdf", "page 1 of 1 could not be loaded"},
      {"self_kid_page_tree.pdf", "page 1 of 1 could not be loaded"},
      {"no_loadable_page.pdf", "page 1 of 2 could not be loaded, nor any page after it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = kPageFixtures / c.file;
    const Error error = read_error(path);
    EXPECT_EQ(error.message(), "Failed to load PDF: " + path.string());
    EXPECT_THAT(error.causes(), ElementsAre(c.cause));
  }
}

TEST_F(PageReading, PageThatCannotBeLoadedIsLeftOutWithAWarning) {
  const struct {
    const char* file;
    std::vector<std::uint32_t> indices;
    std::vector<std::string> warnings;
  } cases[] = {
      {"unloadable_page.pdf", {0, 2}, {"Page 2 of 3 could not be loaded and is left out"}},
      {"unloadable_middle_page.pdf", {0, 2}, {"Page 2 of 3 could not be loaded and is left out"}},
      {"overcounted_page_tree.pdf",
       {0, 1},
       {"Pages 3 to 5000 of 5000 could not be loaded and are left out (4998 pages)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    log::Capture capture;
    std::vector<std::uint32_t> indices;
    for (const auto& model : read_page_models(kPageFixtures / c.file)) {
      indices.push_back(model.page_index);
    }
    EXPECT_EQ(indices, c.indices);
    EXPECT_EQ(capture.messages(log::Level::Warn, "corvelle::pdf::reader"), c.warnings);
  }
}

TEST_F(PageReading, UnreadableDocumentsFailWithTheReason) {
  TempDir dir;
  const struct {
    fs::path path;
    const char* cause;
  } cases[] = {
      {kPageFixtures / "not_a_pdf.pdf", "PDFium error 3"},
      {kPageFixtures / "empty_file.pdf", "PDFium error 3"},
      {kPageFixtures / "truncated.pdf", "PDFium error 3"},
      {kPageFixtures / "encrypted.pdf", "PDFium error 4: password required"},
      {dir.path(), "Is a directory"},
      {dir.path() / "missing.pdf", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Error error = read_error(c.path);
    EXPECT_EQ(error.message(), "Failed to load PDF: " + c.path.string());
    ASSERT_EQ(error.causes().size(), 1u);
    EXPECT_THAT(error.causes()[0], HasSubstr(c.cause));
  }
}

TEST_F(PageReading, PdfiumLoadFailureIsReturnedUnchanged) {
  ScopedEnv missing("PDFIUM_LIB_PATH", "/nonexistent/libpdfium.so");
  const Error error = read_error(kPageFixtures / "text_line.pdf");
  EXPECT_EQ(error.message(),
            "Failed to load PDFium from PDFIUM_LIB_PATH: /nonexistent/libpdfium.so");
}

const std::string kDrawingChild = "corvelle-draw";

// Whether `drawn` is page `asked` as render_page draws it alone.
void expect_drawn_as_asked(const std::optional<RenderedPage>& drawn, const fs::path& path,
                           const PageToDraw& asked) {
  ASSERT_TRUE(drawn);
  const RenderedPage alone = render::render_page(path, asked.page_index, asked.dpi);
  EXPECT_EQ(drawn->page_index, asked.page_index);
  EXPECT_EQ(drawn->width, alone.width);
  EXPECT_EQ(drawn->height, alone.height);
  EXPECT_EQ(drawn->page_width, alone.page_width);
  EXPECT_EQ(drawn->page_height, alone.page_height);
  EXPECT_TRUE(drawn->pixels == alone.pixels);
}

// Pages drawn for OCR come out as render_page draws them, in the order they were asked for,
// whatever their sizes one after the other in the child's one buffer.
TEST_F(PageReading, PagesAskedToBeDrawnComeAsRenderPageDrawsThem) {
  const std::vector<PageToDraw> pages{{1, 300}, {0, 72}, {1, 150}};
  reader::PageReading reading(kScannedStatement);
  ASSERT_EQ(reading.models().size(), 2u);
  reading.draw(pages);
  for (const auto& asked : pages) {
    SCOPED_TRACE(::testing::Message() << "page " << asked.page_index << " at " << asked.dpi);
    expect_drawn_as_asked(reading.next_drawn(), kScannedStatement, asked);
  }
}

// The shared memory process `pid` holds resident, in KiB: the pixels its drawing wrote.
std::uint64_t shared_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssShmem:", 0) == 0) {
      return std::stoull(line.substr(line.find_first_not_of(' ', 9)));
    }
  }
  return 0;
}

// A plan that draws every page at `dpi`.
DrawPlan every_page_at(std::uint32_t dpi) {
  return [dpi](const PageModel&) { return std::optional<std::uint32_t>(dpi); };
}

// Given the caller's plan, the drawing child draws the first page before it is asked for (while
// the caller loads its models), and hands it over as if drawn when asked.
TEST_F(PageReading, TheFirstPageIsDrawnBeforeItIsAskedForWhenThePlanDrawsIt) {
  const std::vector<PageToDraw> pages{{0, 300}, {1, 300}};
  reader::PageReading reading(kScannedStatement, {}, every_page_at(300));
  const auto models = reading.models();
  ASSERT_EQ(models.size(), 2u);
  const auto drawing = testing_support::children_named(::getpid(), kDrawingChild);
  ASSERT_EQ(drawing.size(), 1u);
  // Nothing has been asked of it: what it holds of the shared memory is the first page drawn.
  const auto extent = [](float points) {
    return static_cast<std::uint64_t>(render::pixel_extent(points, 300));
  };
  const std::uint64_t page_kib = (4 * extent(models[0].width) * extent(models[0].height)) >> 10;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (shared_resident_kib(drawing[0]) < page_kib && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(shared_resident_kib(drawing[0]), page_kib);
  reading.draw(pages);
  for (const auto& asked : pages) {
    SCOPED_TRACE(::testing::Message() << "page " << asked.page_index);
    expect_drawn_as_asked(reading.next_drawn(), kScannedStatement, asked);
  }
}

// What process `pid` is doing, as its system call line gives it: "running", or the number of the
// call it waits in and that call's arguments. Given once it waits.
std::string waiting_in(pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string line;
  do {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::getline(syscall, line);
  } while (line.rfind("running", 0) == 0 && std::chrono::steady_clock::now() < give_up);
  return line;
}

// Whether process `pid` has PDFium loaded.
bool has_pdfium(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("pdfium") != std::string::npos) {
      return true;
    }
  }
  return false;
}

constexpr const char* kRead = "0 ";  // the system call line of a process waiting to read

// The first page is drawn ahead only once the reading child has ended, so that the two never hold
// a page at once: while the reading child waits to send the pages after the first (the
// thousand-page statement fills the pipe to this process long before its end), the drawing child,
// handed the first page, has PDFium ready and waits, nothing drawn. It used to read the first page
// itself and draw it at once, each child under a bound of its own.
TEST_F(PageReading, TheFirstPageIsDrawnAheadOnlyOnceTheReadingChildHasEnded) {
  const fs::path path = kPageFixtures / "long_statement.pdf";
  reader::PageReading reading(path, {}, every_page_at(300));
  const auto drawing = testing_support::children_named(::getpid(), kDrawingChild);
  ASSERT_EQ(drawing.size(), 1u);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(has_pdfium(drawing[0]) && waiting_in(drawing[0]).rfind(kRead, 0) == 0) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(has_pdfium(drawing[0]));
  EXPECT_EQ(shared_resident_kib(drawing[0]), 0u);
  ASSERT_EQ(reading.models().size(), 1000u);
  reading.draw({{0, 300}});
  expect_drawn_as_asked(reading.next_drawn(), path, {0, 300});
}

// Why the tests on documents heavy to read do not run under the sanitizers.
constexpr const char* kHeavyForTheSanitizers =
    "the sanitizer's allocator takes the heavy page past its bound, and each bomb past its time";

// What the reading children go by.
const std::string kReader = "corvelle-read";

// Whether child `pid` of this process has ended; it is left to be reaped.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// A page handed over is drawn once, and only while no reading child holds a page. The reading
// child that read the first page (heavy, and scanned) ends on the second, a content bomb, and
// others read on. The drawing child, handed the first page, draws nothing then: it draws the page
// when asked for, once the reading is done, and is the child asked. It used to draw the page as
// soon as the first reading child ended, beside the next one, and a new child drew it again, as
// the last reading child said it had handed nothing over.
TEST_F(PageReading, APageHandedOverIsDrawnOnceAndOnlyWhenNoReadingChildIsLeft) {
  if (heap::kSanitizerAllocator) {
    GTEST_SKIP() << kHeavyForTheSanitizers;
  }
  const fs::path path = kBoundFixtures / "heavy_scan_then_bombs.pdf";
  reader::PageReading reading(path, {}, every_page_at(300));
  const auto drawing = testing_support::children_named(::getpid(), kDrawingChild);
  ASSERT_EQ(drawing.size(), 1u);
  const auto first = testing_support::children_named(::getpid(), kReader);
  ASSERT_EQ(first.size(), 1u);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!has_ended(first[0]) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(has_ended(first[0]));
  while (waiting_in(drawing[0]).rfind(kRead, 0) != 0 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(shared_resident_kib(drawing[0]), 0u);
  const auto models = reading.models();
  ASSERT_EQ(models.size(), 2u);
  reading.draw({{0, 300}});
  expect_drawn_as_asked(reading.next_drawn(), path, {0, 300});
  EXPECT_THAT(testing_support::children_named(::getpid(), kDrawingChild), ElementsAre(drawing[0]));
}

// The soft limit of process `pid` on its data segment, in bytes; none when there is none or it
// cannot be read.
std::optional<std::uint64_t> data_limit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  const std::string name = "Max data size";
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind(name, 0) == 0) {
      std::istringstream fields(line.substr(name.size()));
      std::uint64_t soft = 0;
      if (fields >> soft) {
        return soft;
      }
    }
  }
  return std::nullopt;
}

// What a reading child keeps of a page it read, beside the document: a few MiB at most.
constexpr std::uint64_t kKeptOfAPage = std::uint64_t{16} << 20;

// A page may take 512 MiB beyond what the reading child holds as it begins: what the page before
// it freed, though still in the child's heap, is not held. Page 1 here takes some 440 MB and frees
// it; page 2, a content bomb, is left out. Page 2 used to be allowed its 512 MiB on top of the
// 200 MB of heap page 1 left, and its child grew to some 720 MB.
TEST_F(PageReading, APageIsBoundFromWhatTheChildHoldsAsItBegins) {
  if (heap::kSanitizerAllocator) {
    GTEST_SKIP() << kHeavyForTheSanitizers;
  }
  reader::PageReading reading(kBoundFixtures / "heavy_text_then_bomb.pdf");
  const auto child = testing_support::children_named(::getpid(), kReader);
  ASSERT_EQ(child.size(), 1u);
  std::vector<std::uint64_t> limits;  // as the child set them, one page after another
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!has_ended(child[0]) && std::chrono::steady_clock::now() < give_up) {
    const auto limit = data_limit(child[0]);
    if (limit && (limits.empty() || *limit != limits.back())) {
      limits.push_back(*limit);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  log::Capture capture;
  const auto models = reading.models();
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[1].page_index, 2u);
  EXPECT_THAT(capture.messages(log::Level::Warn, "corvelle::pdf::reader"),
              ElementsAre("Page 2 of 3 could not be loaded and is left out: reading it needs more "
                          "than 512 MiB of memory"));
  // The last two are those of pages 1 and 2.
  ASSERT_GE(limits.size(), 2u);
  EXPECT_LT(limits.back(), limits[limits.size() - 2] + kKeptOfAPage)
      << "page 1: " << limits[limits.size() - 2] << " bytes, page 2: " << limits.back();
}

// For a document whose first page the plan does not draw, the drawing child loads nothing until a
// page is asked of it. It used to load PDFium and read that page for nothing.
TEST_F(PageReading, TheDrawingChildLoadsNothingWhenThePlanDrawsNotTheFirstPage) {
  reader::PageReading reading(kPageFixtures / "mixed.pdf", {}, [](const PageModel& page) {
    return page.page_index == 0 ? std::nullopt : std::optional<std::uint32_t>(300);
  });
  ASSERT_EQ(reading.models().size(), 2u);
  EXPECT_THAT(reading.planned(), ElementsAre(PageToDraw{1, 300}));
  const auto drawing = testing_support::children_named(::getpid(), kDrawingChild);
  ASSERT_EQ(drawing.size(), 1u);
  EXPECT_EQ(waiting_in(drawing[0]).rfind(kRead, 0), 0u);
  EXPECT_FALSE(has_pdfium(drawing[0]));
  reading.draw(reading.planned());
  expect_drawn_as_asked(reading.next_drawn(), kPageFixtures / "mixed.pdf", {1, 300});
}

// The child that read the first page ahead is asked for a page only when it is done with that
// page: when the first page asked for is what it drew ahead, or when it drew nothing of a page the
// reading read. Otherwise it may still be drawing or reading that page (held here), and is ended:
// a new child draws the page asked for, within its whole time.
TEST_F(PageReading, AChildBusyAheadWithAPageNotAskedForIsNotAsked) {
  using std::chrono::seconds;
  const struct {
    const char* name;
    fs::path path;
    PageToDraw first;
  } cases[] = {
      {"another page first", kScannedStatement, {1, 300}},
      {"the first page at another resolution", kScannedStatement, {0, 150}},
      {"the first page left out", kPageFixtures / "unloadable_first_page.pdf", {1, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reader::PageReading reading(c.path, Bounds{seconds(3), seconds(10)}, every_page_at(300));
    ASSERT_FALSE(reading.models().empty());
    const auto ahead = testing_support::children_named(::getpid(), kDrawingChild);
    ASSERT_EQ(ahead.size(), 1u);
    ::kill(ahead[0], SIGSTOP);
    log::Capture capture;
    reading.draw({c.first});
    expect_drawn_as_asked(reading.next_drawn(), c.path, c.first);
    reading.finish_rendering();
    EXPECT_THAT(capture.messages(log::Level::Warn, "corvelle::pdf::reader"), IsEmpty());
  }
}

// A page that is started has its whole time, whatever the pages left out before it took: that
// time only decides whether further pages are started. A sound page drawn after one left out at
// its deadline used to get only what remained of the time for pages left out, and was cut there
// and left out unread with every page after it.
TEST_F(PageReading, APageStartedAfterOneLeftOutHasItsWholeTime) {
  using std::chrono::seconds;
  // 5 s a page, 6 s for the pages left out: the page held 2 s, past the 1 s left of those, still
  // has 3 s to be drawn, which a loaded machine under the sanitizers needs.
  reader::PageReading reading(kScannedStatement, Bounds{seconds(5), seconds(6)});
  ASSERT_EQ(reading.models().size(), 2u);
  // The drawing child waits for its first page; held, that page passes its 5 s.
  const auto first = testing_support::children_named(::getpid(), kDrawingChild);
  ASSERT_EQ(first.size(), 1u);
  ::kill(first[0], SIGSTOP);
  log::Capture capture;
  reading.draw({{0, 300}, {1, 300}});
  EXPECT_FALSE(reading.next_drawn());
  // The second page is being drawn by a new child: held for longer than the 1 s the pages left
  // out may still take, well within its own 5 s.
  const auto second = testing_support::children_named(::getpid(), kDrawingChild);
  ASSERT_EQ(second.size(), 1u);
  ::kill(second[0], SIGSTOP);
  std::this_thread::sleep_for(seconds(2));
  ::kill(second[0], SIGCONT);
  const auto drawn = reading.next_drawn();
  reading.finish_rendering();
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->page_index, 1u);
  EXPECT_EQ(drawn->pixels.size(), std::size_t{4} * drawn->width * drawn->height);
  EXPECT_THAT(capture.messages(log::Level::Warn, "corvelle::pdf::reader"),
              ElementsAre("Page 1 of 2 could not be rendered and is left out: rendering it takes "
                          "more than 5 s"));
}

// Some pages of the thousand-page statement, far less than the pipe holds.
constexpr std::uint64_t kSomePagesBytes = 64 << 10;

// The same when pages are read: the reading child held past its 5 s has its page left out, and the
// child that reads on, held 2 s, longer than the 1 s the pages left out may still take, has its
// whole 5 s and reads every page after it. It used to be cut at that 1 s, and the rest of the
// document left out unread.
TEST_F(PageReading, APageReadAfterOneLeftOutHasItsWholeTime) {
  using std::chrono::seconds;
  const std::string kReadingChild = "corvelle-read";
  reader::PageReading reading(kPageFixtures / "long_statement.pdf", Bounds{seconds(5), seconds(6)});
  // The child reads until the pipe to this process is full, far from the end, and is held once
  // it has sent some pages.
  std::vector<pid_t> first;
  while (first.empty()) {
    first = testing_support::children_named(::getpid(), kReadingChild);
  }
  while (testing_support::bytes_moved(first[0], "wchar") < kSomePagesBytes) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(first[0], SIGSTOP);
  std::thread hold_next([&first, &kReadingChild] {
    for (;;) {
      for (const pid_t child : testing_support::children_named(::getpid(), kReadingChild)) {
        if (child != first[0]) {
          ::kill(child, SIGSTOP);
          std::this_thread::sleep_for(seconds(2));
          ::kill(child, SIGCONT);
          return;
        }
      }
    }
  });
  log::Capture capture;
  std::vector<PageModel> models;
  EXPECT_NO_THROW(models = reading.models());
  hold_next.join();
  EXPECT_EQ(models.size(), 999u);
  const auto warnings = capture.messages(log::Level::Warn, "corvelle::pdf::reader");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], ::testing::MatchesRegex("Page [0-9]+ of 1000 could not be loaded and is "
                                                   "left out: reading it takes more than 5 s"));
}

}  // namespace
}  // namespace corvelle::pdf::reader
