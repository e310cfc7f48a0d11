#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ferrox {

// One language's messages, read from a compiled gettext catalogue (the .mo
// file that msgfmt writes from po/<language>.po). The English text is the
// key: a text the catalogue lacks stays English.
class Catalogue {
 public:
  // The largest catalogue read; a bigger one is refused.
  static constexpr std::size_t kMaxBytes = 4 << 20;

  // Reads the bytes of a .mo file, in either byte order. Refuses (nothing)
  // a catalogue that is too big, cut short, whose tables or texts point
  // outside it or lack their closing NUL, or that is not UTF-8. The texts
  // are copied: `bytes` need not outlive the catalogue. The header entry
  // and untranslated entries are left out.
  static std::optional<Catalogue> Read(std::span<const unsigned char> bytes);

  // The translation of `english`, or null when there is none. The pointer
  // stays valid as long as the catalogue.
  const char* Find(std::string_view english) const;

  // Every English text and its translation, in no particular order.
  std::vector<std::pair<std::string_view, std::string_view>> Entries() const;

 private:
  // Looked up by the English text as it is given, without a copy.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> texts_;
};

// A compiled catalogue that a program carries: its language ("de") and the
// bytes of its .mo file.
struct CatalogueSource {
  std::string language;
  std::span<const unsigned char> bytes;
};

}  // namespace ferrox
