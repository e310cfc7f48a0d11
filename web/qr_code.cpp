#include "web/qr_code.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace ferrox::web {

QrMatrix QrCodeOf(std::string_view text) {
  QrMatrix matrix;
  if (text.empty()) return matrix;
  // libqrencode reads a C string: the text must hold no zero byte.
  if (text.find('\0') != std::string_view::npos) return matrix;
  const std::string bytes(text);
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(bytes.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) return matrix;
  matrix.size = code->width;
  matrix.dark.resize(std::size_t(code->width) * std::size_t(code->width));
  // Bit 0 of each byte is the module's colour; the others say what part of
  // the code it belongs to.
  for (std::size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = code->data[i] & 1;
  return matrix;
}

}  // namespace ferrox::web
