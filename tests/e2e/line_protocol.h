#pragma once

// The line protocol of the end-to-end drivers and of the native panel's
// probe: one request per line, one answer per line ("ok ..." or
// "err <reason>"), fields "key=value" separated by single spaces. Texts are
// escaped so that every field stays one word: bytes below 0x21, above 0x7E
// and '%' are written as %XX (the harness's Unescape reverses it).

#include <cstdio>
#include <string>
#include <vector>

namespace ferrox::e2e {

inline std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7F || c == '%') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Appends `word` to a list separated by `sep`.
inline void AddWord(std::string& list, const std::string& word, char sep = ' ') {
  if (!list.empty()) list += sep;
  list += word;
}

// The words of a request line.
inline std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// The words from index i on, joined by single spaces: a caption.
inline std::string RestOf(const std::vector<std::string>& words, size_t i) {
  std::string s;
  for (; i < words.size(); ++i) AddWord(s, words[i]);
  return s;
}

// "left,top,right,bottom", the right and bottom edges exclusive.
inline std::string EdgesText(int left, int top, int right, int bottom) {
  return std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
         std::to_string(bottom);
}

}  // namespace ferrox::e2e
