/*
 * Loads the OCR fixtures from the source tree. Binary PNM images are read into RgbImage, an image
 * is wrapped as a pdf::RenderedPage as if rendered at 300 dpi, and listings give each drawn item's
 * pixel box and text. Failed reads are non-fatal EXPECTs, so a test goes on with whatever was
 * read.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/ocr/image.hpp"
#include "corvelle/pdf/types.hpp"

// Reading the images and listings of tests/fixtures/ocr.
namespace corvelle::ocr::fixtures {

inline std::string fixture_path(const std::string& name) {
  return std::string(CORVELLE_SOURCE_DIR) + "/tests/fixtures/ocr/" + name;
}

// A binary PGM (grey) or PPM (colour) image as RGB.
inline RgbImage read_pnm(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  std::string magic;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int max = 0;
  in >> magic >> width >> height >> max;
  // This consumes the single whitespace byte after the header, where the binary pixel data begins.
  in.get();
  EXPECT_TRUE(in && (magic == "P5" || magic == "P6") && max == 255) << name;
  const std::size_t channels = magic == "P6" ? 3 : 1;
  // The product is taken in size_t so large images do not overflow 32-bit arithmetic.
  std::vector<char> raw(std::size_t{width} * height * channels);
  in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  EXPECT_TRUE(in) << name;
  RgbImage image(width, height);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      // c % channels repeats the one grey byte in all three channels for P5, and picks each colour
      // byte in turn for P6.
      image.data[i * 3 + c] = static_cast<std::uint8_t>(raw[i * channels + c % channels]);
    }
  }
  return image;
}

inline pdf::RenderedPage rendered_page(const RgbImage& image, std::uint32_t page_index) {
  pdf::RenderedPage page;
  page.width = image.width;
  page.height = image.height;
  page.page_index = page_index;
  // Pixels at 300 dpi become points at 72 per inch, so a 1160-pixel-wide image is 278.4 points
  // wide.
  page.page_width = static_cast<float>(image.width) * 72.0f / 300.0f;
  page.page_height = static_cast<float>(image.height) * 72.0f / 300.0f;
  for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) {
    // This relies on pixel(0, 0) pointing at packed RGB data. Each pixel is copied and then given
    // an opaque alpha byte, so the buffer holds four bytes per pixel.
    page.pixels.insert(page.pixels.end(), image.pixel(0, 0) + i * 3, image.pixel(0, 0) + i * 3 + 3);
    page.pixels.push_back(255);
  }
  return page;
}

// One item the generator drew: its ink box in pixels and its text.
struct DrawnItem {
  layout::BoundingBox box;
  std::string text;
};

inline std::vector<DrawnItem> read_listing(const std::string& name) {
  std::ifstream in(fixture_path(name));
  std::vector<DrawnItem> items;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    DrawnItem item;
    // A listing line holds x0 y0 x1 y1, one separator character, then the text up to the end of
    // the line, spaces included.
    fields >> item.box.x0 >> item.box.y0 >> item.box.x1 >> item.box.y1;
    fields.get();
    std::getline(fields, item.text);
    items.push_back(item);
  }
  // A missing or empty listing fails the test.
  EXPECT_FALSE(items.empty()) << name;
  return items;
}

}  // namespace corvelle::ocr::fixtures
