#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ferrox::web {

// A QR code as a square of modules, without the quiet zone around it: the
// frame only paints it (a dark square for each dark module, and at least
// kQuietModules light ones on every side).
struct QrMatrix {
  static constexpr int kQuietModules = 4;

  int size = 0;                // modules on a side; 0: no code
  std::vector<uint8_t> dark;   // size * size, row by row; 1 is dark

  bool Dark(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)] != 0; }
};

// The QR code of `text` (the page's address) by libqrencode: bytes as they
// are, error correction M, the smallest version that holds them. Empty (size
// 0) for an empty text or one too long for any QR code.
QrMatrix QrCodeOf(std::string_view text);

}  // namespace ferrox::web
