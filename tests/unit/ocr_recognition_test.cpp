/*
 * Tests greedy CTC decoding of recognition scores into UTF-8 text with a percent confidence. It
 * also tests the checks decode_output makes on a model's output tensor before decoding its first
 * batch entry, and the width a text crop gets at the recognition height.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "corvelle/core/error.hpp"
#include "corvelle/ocr/recognition.hpp"

namespace corvelle::ocr::ppocr_engine {
namespace {

// Eight classes against a six-entry dictionary, so classes 6 and 7 have no character; index 0 is
// the blank.
constexpr std::size_t kClasses = 8;
const std::vector<char32_t> kDict = {U'\0', U'a', U'b', U'c', U'd', U'e'};

// Scores of `steps`: each step's winning class gets its score, every other class 0.01.
std::vector<float> scores_of(const std::vector<std::pair<std::size_t, float>>& steps) {
  // Scores are row-major: step t's class k sits at t times kClasses plus k.
  std::vector<float> scores(steps.size() * kClasses, 0.01f);
  for (std::size_t t = 0; t < steps.size(); ++t) {
    scores[t * kClasses + steps[t].first] = steps[t].second;
  }
  return scores;
}

TEST(CtcDecode, DecodesTheTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, float>> steps;
    const char* text;
    float confidence;
  };
  // Traced for the first case: classes 0,5,5,0,5,3,3 give blank, e, merged e, blank, e, c, merged
  // c, which is "eec". The confidence averages the first-step score of each emitted run (0.8, 0.7,
  // 0.5) and scales it to percent.
  const Case cases[] = {
      {"repeats merge, a blank lets a class repeat",
       {{0, 0.9f}, {5, 0.8f}, {5, 0.6f}, {0, 0.9f}, {5, 0.7f}, {3, 0.5f}, {3, 0.9f}},
       "eec",
       (0.8f + 0.7f + 0.5f) / 3 * 100},
      {"all blank", {{0, 0.9f}, {0, 0.8f}}, "", 0.0f},
      {"no steps", {}, "", 0.0f},
      {"a class beyond the dictionary is dropped but still breaks a repeat",
       {{1, 0.5f}, {7, 0.9f}, {1, 0.7f}},
       "aa",
       (0.5f + 0.7f) / 2 * 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scores = scores_of(c.steps);
    const DecodedText decoded = ctc_decode(scores, c.steps.size(), kClasses, kDict);
    EXPECT_EQ(decoded.text, c.text);
    // With nothing emitted the confidence is expected to be 0, not an average over no values.
    EXPECT_FLOAT_EQ(decoded.confidence, c.confidence);
  }
}

TEST(CtcDecode, FirstOfEqualMaximaWinsAndNaNNeverWins) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> scores = {0.1f, 0.4f, 0.4f, nan,    // class 1 over its equal class 2
                                     nan,  0.2f, 0.3f, 0.1f,   // a NaN class 0 keeps the blank
                                     0.1f, nan,  0.2f, 0.1f};  // NaN is skipped, class 2 wins
  // Three steps of four classes each, where classes 1 and 2 map to "a" and "b".
  const DecodedText decoded = ctc_decode(scores, 3, 4, kDict);
  EXPECT_EQ(decoded.text, "ab");
}

TEST(CtcDecode, OneClassOrNoneAppendsNothing) {
  const std::vector<float> scores = {0.9f, 0.8f};
  // With one class only the blank exists, and zero classes decode nothing even though two steps
  // are claimed.
  EXPECT_EQ(ctc_decode(scores, 2, 1, kDict).text, "");
  EXPECT_EQ(ctc_decode({}, 2, 0, kDict).text, "");
}

TEST(CtcDecode, AppendsCharactersAsUtf8) {
  const std::vector<char32_t> dict = {U'\0', U'\u20AC', U'\u00E9'};
  // The euro sign takes three UTF-8 bytes and the accented e two, so the text is five bytes.
  const std::vector<float> scores = {0.1f, 0.9f, 0.0f, 0.1f, 0.0f, 0.9f};
  EXPECT_EQ(ctc_decode(scores, 2, 3, dict).text, "\u20AC\u00E9");
}

TEST(RecognitionOutput, RejectsOutputsThatCannotBeDecoded) {
  const auto message_of = [](const FloatTensor& output) {
    try {
      decode_output(output, kDict);
    } catch (const Error& error) {
      return error.message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message_of({{1, 4}, std::vector<float>(4)}), "Expected 3D output tensor, got 2D");
  // Sizes are checked against steps times classes, not the whole shape. [0, 2, 3] needs 6 values
  // and has none, and [1, 2, 3] needs 6 but has 5. [0, 0, 3] needs none and decodes to empty text.
  EXPECT_EQ(message_of({{0, 2, 3}, {}}),
            "Recognition output [0, 2, 3] holds 0 values, too few to decode");
  EXPECT_EQ(message_of({{1, 2, 3}, std::vector<float>(5)}),
            "Recognition output [1, 2, 3] holds 5 values, too few to decode");
  EXPECT_EQ(decode_output(FloatTensor{{0, 0, 3}, {}}, kDict).text, "");
}

TEST(RecognitionOutput, ReadsBatchEntryZero) {
  // Entry 0's steps pick class 1 then class 2, giving "ab"; entry 1 is never read.
  FloatTensor output{{2, 2, 3},
                     {0.1f, 0.9f, 0.0f, 0.1f, 0.0f, 0.9f,  // entry 0: "ab"
                      0.1f, 0.0f, 0.9f, 0.1f, 0.0f, 0.9f}};
  EXPECT_EQ(decode_output(output, kDict).text, "ab");
}

TEST(RecognitionWidth, KeepsTheAspectRatioAtHeight48) {
  struct Case {
    std::uint32_t width, height, expected;
  };
  // Width scales by 48 over height and rounds. 200x40 gives 240, 10x100 gives 4.8 rounded to 5,
  // 10000x48 is capped at 1280, and 1x1000 still gets 1.
  for (const Case& c : {Case{200, 40, 240}, Case{10, 100, 5}, Case{10000, 48, 1280},
                        Case{1, 1000, 1}, Case{100, 48, 100}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    EXPECT_EQ(recognition_width(c.width, c.height), c.expected);
  }
}

}  // namespace
}  // namespace corvelle::ocr::ppocr_engine
