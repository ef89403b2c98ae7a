// The bundle icons in icons/ are the program's 16 x 16 icon at every size.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "manifest/shell_manifest.hpp"

namespace kavio::manifest {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& name) {
  std::ifstream in(std::string(KAVIO_SOURCE_DIR) + "/" + name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 |
         std::uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
}
std::uint32_t le16(const Bytes& b, std::size_t at) {
  return b.at(at) | std::uint32_t{b.at(at + 1)} << 8;
}
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}

Bytes scaled(std::uint32_t size) {
  const WindowIcon icon = default_window_icon();
  Bytes out;
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      const std::uint8_t* p = &icon.rgba[((y * 16 / size) * 16 + x * 16 / size) * 4];
      out.insert(out.end(), p, p + 4);
    }
  }
  return out;
}

// Decodes the 8-bit RGBA, unfiltered PNGs the generator writes; checks the CRCs.
struct Image {
  std::uint32_t width = 0, height = 0;
  Bytes rgba;
};
Image decode_png(const Bytes& file) {
  static const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Image img;
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));
  Bytes packed;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    std::uint32_t len = be32(file, at);
    std::string type(file.begin() + static_cast<long>(at) + 4,
                     file.begin() + static_cast<long>(at) + 8);
    const std::uint8_t* data = file.data() + at + 8;
    EXPECT_EQ(crc32(0, file.data() + at + 4, len + 4), be32(file, at + 8 + len)) << type;
    if (type == "IHDR") {
      img.width = be32(file, at + 8);
      img.height = be32(file, at + 12);
      EXPECT_EQ(data[8], 8);  // bit depth
      EXPECT_EQ(data[9], 6);  // RGBA
    } else if (type == "IDAT") {
      packed.insert(packed.end(), data, data + len);
    }
    at += 12 + len;
  }
  uLongf raw_size = (img.width * 4 + 1) * img.height;
  Bytes raw(raw_size);
  EXPECT_EQ(uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())),
            Z_OK);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    std::size_t row = y * (img.width * 4 + 1);
    EXPECT_EQ(raw.at(row), 0) << "filter of row " << y;
    img.rgba.insert(img.rgba.end(), raw.begin() + static_cast<long>(row) + 1,
                    raw.begin() + static_cast<long>(row + 1 + img.width * 4));
  }
  return img;
}

TEST(BundleIcons, PngsAreTheIconScaled) {
  struct Case {
    const char* file;
    std::uint32_t size;
  };
  for (Case c : {Case{"icons/32x32.png", 32}, Case{"icons/128x128.png", 128},
                 Case{"icons/128x128@2x.png", 256}, Case{"icons/icon.png", 512}}) {
    Bytes file = read_file(c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    Image img = decode_png(file);
    EXPECT_EQ(img.width, c.size) << c.file;
    EXPECT_EQ(img.height, c.size) << c.file;
    EXPECT_TRUE(img.rgba == scaled(c.size)) << c.file << " differs from the window icon";
  }
}

TEST(BundleIcons, IcoFirstImageIsTheWindowIcon) {
  Bytes ico = read_file("icons/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);
  ASSERT_EQ(le16(ico, 4), 7u);
  const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (std::size_t i = 0; i < 7; ++i) {
    std::size_t entry = 6 + 16 * i;
    std::uint32_t size = sizes[i];
    EXPECT_EQ(ico.at(entry), size & 0xff);
    EXPECT_EQ(le16(ico, entry + 6), 32u);
    std::uint32_t bytes = le32(ico, entry + 8), offset = le32(ico, entry + 12);
    ASSERT_LE(std::size_t{offset} + bytes, ico.size());
    Bytes image(ico.begin() + offset, ico.begin() + offset + bytes);
    if (size == 256) {
      Image png = decode_png(image);
      EXPECT_EQ(png.width, 256u);
      EXPECT_TRUE(png.rgba == scaled(256));
      continue;
    }
    ASSERT_EQ(le32(image, 0), 40u);
    EXPECT_EQ(le32(image, 4), size);
    EXPECT_EQ(le32(image, 8), size * 2);
    EXPECT_EQ(le16(image, 14), 32u);
    Bytes rgba;  // bottom-up BGRA to top-down RGBA
    for (std::uint32_t y = 0; y < size; ++y) {
      for (std::uint32_t x = 0; x < size; ++x) {
        std::size_t p = 40 + ((size - 1 - y) * size + x) * 4;
        rgba.insert(rgba.end(), {image.at(p + 2), image.at(p + 1), image.at(p), image.at(p + 3)});
      }
    }
    EXPECT_TRUE(rgba == scaled(size)) << size;
    if (i == 0) {
      EXPECT_TRUE(rgba == default_window_icon().rgba);
    }
  }
}

}  // namespace
}  // namespace kavio::manifest
