#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace ferrox {

// The core's UTF-8 texts as the system's wide (UTF-16) ones and back, for
// the W functions: the A ones would read them in the ANSI code page. Bytes
// that are not UTF-8 become U+FFFD; an empty text stays empty.
inline std::wstring WideText(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(length > 0 ? std::size_t(length) : 0, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
  return wide;
}

inline std::string Utf8Text(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(length > 0 ? std::size_t(length) : 0, '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// A window's text (an edit's contents, a button's caption) in UTF-8.
inline std::string WindowTextUtf8(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring wide(std::size_t(length) + 1, L'\0');
  const int got = GetWindowTextW(window, wide.data(), length + 1);
  wide.resize(got > 0 ? std::size_t(got) : 0);
  return Utf8Text(wide);
}

inline void SetWindowTextUtf8(HWND window, std::string_view utf8) {
  SetWindowTextW(window, WideText(utf8).c_str());
}

}  // namespace ferrox
