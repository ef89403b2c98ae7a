// Writes the bundle icons from the 16 x 16 program icon, scaled pixel for
// pixel: 32x32.png, 128x128.png, 128x128@2x.png (256), icon.png (512) and
// icon.ico (16, 24, 32, 48, 64 and 128 as 32-bit bitmaps, 256 as PNG).
//
// Usage: kavio_make_icons <output folder>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "manifest/shell_manifest.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kavio::manifest::WindowIcon;

// Scales one icon to several sizes, encodes the results as PNG or ICO and writes them to a folder.
// The pixels come from scaled; png and ico_bitmap each wrap them in their own layout, and ico
// joins seven such images behind one directory. The integer helpers fix the byte order, big-endian
// for PNG and little-endian for ICO. Each file is built in memory before it is opened, and the
// first failed write stops the rest and makes the exit status 1.
void put_u16le(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32le(Bytes& out, std::uint32_t v) {
  put_u16le(out, v & 0xffff);
  put_u16le(out, v >> 16);
}
void put_u32be(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// RGBA rows top to bottom, nearest-neighbour scaled from the icon.
Bytes scaled(const WindowIcon& icon, std::uint32_t size) {
  Bytes out;
  out.reserve(std::size_t{size} * size * 4);
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      // Integer division rounds down, so sx stays below the icon's width. Going from 16 to 24, x =
      // 0 to 5 reads columns 0, 0, 1, 2, 2, 3.
      std::size_t sx = std::size_t{x} * icon.width / size, sy = std::size_t{y} * icon.height / size;
      const std::uint8_t* p = &icon.rgba[(sy * icon.width + sx) * 4];
      out.insert(out.end(), p, p + 4);
    }
  }
  return out;
}

// The length counts the data alone, while the checksum covers type and data, so the two are joined
// in body first.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
  put_u32be(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_u32be(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

Bytes png(const WindowIcon& icon, std::uint32_t size) {
  Bytes pixels = scaled(icon, size);
  Bytes raw;
  for (std::uint32_t y = 0; y < size; ++y) {
    // PNG expects a filter byte before each row: at size 32 a row takes 1 + 128 = 129 bytes.
    raw.push_back(0);  // filter: none
    auto row = pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * size * 4);
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(size) * 4);
  }
  // compressBound gives the worst case, so the buffer is large enough. compress2 then replaces
  // packed_size with the length used, and the resize below cuts off the unused tail.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) !=
      Z_OK) {
    throw std::runtime_error("compression failed");
  }
  packed.resize(packed_size);

  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put_u32be(ihdr, size);
  put_u32be(ihdr, size);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

// A 32-bit icon bitmap: header, BGRA rows bottom to top, then the 1-bit mask
// (set for transparent pixels), rows padded to four bytes.
Bytes ico_bitmap(const WindowIcon& icon, std::uint32_t size) {
  Bytes pixels = scaled(icon, size);
  // Rounds one bit per pixel up to whole 32-bit words: 48 pixels need 2 words, so 8 bytes.
  std::uint32_t mask_row = ((size + 31) / 32) * 4;
  Bytes out;
  put_u32le(out, 40);
  put_u32le(out, size);
  // The height field counts the colour rows and the mask rows together, so a 16-pixel icon states
  // 32.
  put_u32le(out, size * 2);
  put_u16le(out, 1);
  put_u16le(out, 32);
  put_u32le(out, 0);
  put_u32le(out, size * size * 4 + mask_row * size);
  for (int i = 0; i < 4; ++i) put_u32le(out, 0);
  // The test reads y before lowering it, so the body sees size - 1 down to 0; with an unsigned y,
  // a test for y >= 0 would never end.
  for (std::uint32_t y = size; y-- > 0;) {
    for (std::uint32_t x = 0; x < size; ++x) {
      const std::uint8_t* p = &pixels[(std::size_t{y} * size + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  for (std::uint32_t y = size; y-- > 0;) {
    Bytes row(mask_row, 0);
    for (std::uint32_t x = 0; x < size; ++x) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Partly transparent
      // pixels stay unmasked and rely on their alpha.
      if (pixels[(std::size_t{y} * size + x) * 4 + 3] == 0) row[x / 8] |= 0x80 >> (x % 8);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

Bytes ico(const WindowIcon& icon) {
  const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 128, 256};
  std::vector<Bytes> images;
  for (std::uint32_t s : sizes) images.push_back(s == 256 ? png(icon, s) : ico_bitmap(icon, s));
  Bytes out;
  put_u16le(out, 0);
  put_u16le(out, 1);
  put_u16le(out, static_cast<std::uint32_t>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image: 6 + 16 * 7 = 118.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    out.push_back(static_cast<std::uint8_t>(sizes[i] & 0xff));  // 0 means 256
    out.push_back(static_cast<std::uint8_t>(sizes[i] & 0xff));
    out.push_back(0);
    out.push_back(0);
    put_u16le(out, 1);
    put_u16le(out, 32);
    put_u32le(out, static_cast<std::uint32_t>(images[i].size()));
    put_u32le(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  // Must keep the order of the entries above, since their offsets were added up in that order.
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

bool write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const WindowIcon icon = kavio::manifest::default_window_icon();
  bool ok = write(dir + "/32x32.png", png(icon, 32)) &&
            write(dir + "/128x128.png", png(icon, 128)) &&
            write(dir + "/128x128@2x.png", png(icon, 256)) &&
            write(dir + "/icon.png", png(icon, 512)) && write(dir + "/icon.ico", ico(icon));
  if (!ok) {
    std::fprintf(stderr, "cannot write the icons to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
