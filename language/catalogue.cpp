#include "language/catalogue.h"

namespace ferrox {
namespace {

constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kMaxEntries = 100000;

class MoReader {
 public:
  explicit MoReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  bool ReadHeader() {
    if (bytes_.size() < 28) return false;
    const uint32_t magic = Word(0, false);
    if (magic == kMagic) swapped_ = false;
    else if (Word(0, true) == kMagic) swapped_ = true;
    else return false;
    // The major revision is 0 or 1; minor revisions only add fields that
    // the reader does not need.
    if ((Word(4) >> 16) > 1) return false;
    count_ = Word(8);
    originals_ = Word(12);
    translations_ = Word(16);
    return count_ <= kMaxEntries && TableFits(originals_) && TableFits(translations_);
  }

  uint32_t Count() const { return count_; }

  // Entry `i` of the English or the translated table; nothing when it
  // points outside the bytes or lacks its closing NUL.
  std::optional<std::string_view> Original(uint32_t i) const { return Text(originals_ + 8 * i); }
  std::optional<std::string_view> Translation(uint32_t i) const { return Text(translations_ + 8 * i); }

 private:
  uint32_t Word(std::size_t at, bool swapped) const {
    const unsigned char* p = bytes_.data() + at;
    return swapped ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                   : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  uint32_t Word(std::size_t at) const { return Word(at, swapped_); }

  bool TableFits(uint64_t offset) const { return offset + 8ull * count_ <= bytes_.size(); }

  std::optional<std::string_view> Text(uint64_t entry) const {
    const uint64_t length = Word(std::size_t(entry)), offset = Word(std::size_t(entry + 4));
    if (offset + length >= bytes_.size() || bytes_[std::size_t(offset + length)] != 0) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes_.data() + offset), std::size_t(length));
  }

  std::span<const unsigned char> bytes_;
  bool swapped_ = false;
  uint32_t count_ = 0, originals_ = 0, translations_ = 0;
};

// The header names the catalogue's character set; every text is UTF-8 here.
bool IsUtf8Header(std::string_view header) {
  const size_t at = header.find("charset=");
  if (at == std::string_view::npos) return false;
  std::string_view charset = header.substr(at + 8);
  charset = charset.substr(0, charset.find_first_of(" \n;"));
  return charset == "UTF-8" || charset == "utf-8";
}

}  // namespace

std::optional<Catalogue> Catalogue::Read(std::span<const unsigned char> bytes) {
  if (bytes.size() > kMaxBytes) return std::nullopt;
  MoReader reader(bytes);
  if (!reader.ReadHeader()) return std::nullopt;
  Catalogue catalogue;
  bool utf8 = false;
  for (uint32_t i = 0; i < reader.Count(); ++i) {
    const std::optional<std::string_view> english = reader.Original(i);
    const std::optional<std::string_view> translated = reader.Translation(i);
    if (!english || !translated) return std::nullopt;
    if (english->empty()) {
      utf8 = IsUtf8Header(*translated);
      continue;
    }
    // Plural and context entries hold a NUL or an EOT inside the key; the
    // program uses neither, and they are left out.
    if (translated->empty() || english->find('\0') != std::string_view::npos ||
        english->find('\x04') != std::string_view::npos)
      continue;
    catalogue.texts_.emplace(*english, *translated);
  }
  if (!utf8) return std::nullopt;
  return catalogue;
}

const char* Catalogue::Find(std::string_view english) const {
  const auto found = texts_.find(english);
  return found == texts_.end() ? nullptr : found->second.c_str();
}

std::vector<std::pair<std::string_view, std::string_view>> Catalogue::Entries() const {
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  entries.reserve(texts_.size());
  for (const auto& [english, translated] : texts_) entries.emplace_back(english, translated);
  return entries;
}

}  // namespace ferrox
