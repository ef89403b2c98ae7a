// The program icon: a white padlock on a rounded blue tile, 16 x 16 pixels.
#include <array>
#include <string_view>

#include "manifest/shell_manifest.hpp"

namespace kavio::manifest {
namespace {

constexpr std::size_t kSide = 16;

// One character per pixel, rows top to bottom.
constexpr std::array<std::string_view, kSide> kArt = {
    "..oooooooooooo..",  //
    ".obbbbbbbbbbbbo.",  //
    "obbbbbwwwwbbbbbo",  //
    "obbbbwwbbwwbbbbo",  //
    "obbbwwbbbbwwbbbo",  //
    "obbbwbbbbbbwbbbo",  //
    "obbbwbbbbbbwbbbo",  //
    "obbwwwwwwwwwwbbo",  //
    "obbwwwwwwwwwwbbo",  //
    "obbwwwwkkwwwwbbo",  //
    "obbwwwwkkwwwwbbo",  //
    "obbwwwwkkwwwwbbo",  //
    "obbggggggggggbbo",  //
    "obbbbbbbbbbbbbbo",  //
    ".obbbbbbbbbbbbo.",  //
    "..oooooooooooo..",  //
};

struct Rgba {
  std::uint8_t r, g, b, a;
};

constexpr Rgba colour(char c) {
  switch (c) {
    case 'o':
      return {0x14, 0x3c, 0x78, 0xff};  // tile edge
    case 'b':
      return {0x1f, 0x6f, 0xd1, 0xff};  // tile
    case 'w':
      return {0xff, 0xff, 0xff, 0xff};  // lock
    case 'g':
      return {0xc9, 0xd8, 0xee, 0xff};  // lock's lower edge
    case 'k':
      return {0x14, 0x3c, 0x78, 0xff};  // keyhole
    default:
      return {0, 0, 0, 0};  // transparent corner
  }
}

constexpr bool art_is_square() {
  for (std::string_view row : kArt) {
    if (row.size() != kSide) return false;
  }
  return true;
}
static_assert(art_is_square());

}  // namespace

WindowIcon default_window_icon() {
  WindowIcon icon;
  icon.width = kSide;
  icon.height = kSide;
  icon.rgba.reserve(kSide * kSide * 4);
  for (std::string_view row : kArt) {
    for (char c : row) {
      Rgba p = colour(c);
      icon.rgba.insert(icon.rgba.end(), {p.r, p.g, p.b, p.a});
    }
  }
  return icon;
}

}  // namespace kavio::manifest
