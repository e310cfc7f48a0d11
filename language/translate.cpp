#include "language/translate.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace ferrox {
namespace {

constexpr std::string_view kEnglish = "en";

std::optional<Catalogue>& InUse() {
  static std::optional<Catalogue> catalogue;
  return catalogue;
}
std::string& InUseLanguage() {
  static std::string language;
  return language;
}

// "de" of "de_DE.UTF-8@euro", "de-DE" or "DE"; "" for C and POSIX, which
// ask for the program's own texts.
std::string LanguageOf(std::string_view locale) {
  const std::string_view language = locale.substr(0, locale.find_first_of("_-.@"));
  std::string lower(language);
  for (char& c : lower) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return {};
    c = char(c | 0x20);
  }
  return lower == "c" || lower == "posix" ? std::string(kEnglish) : lower;
}

}  // namespace

const char* Tr(const char* english) {
  if (!english || !InUse()) return english;
  const char* translated = InUse()->Find(english);
  return translated ? translated : english;
}

std::string Fill(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string text;
  text.reserve(format.size());
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9') {
      const size_t n = size_t(format[i + 1] - '1');
      if (n < values.size()) {
        text.append(values.begin()[n]);
        ++i;
        continue;
      }
    }
    text.push_back(c);
  }
  return text;
}

std::string ChooseLanguage(std::span<const std::string> preferred,
                           std::span<const std::string> available) {
  for (const std::string& locale : preferred) {
    const std::string language = LanguageOf(locale);
    if (language == kEnglish) return {};
    if (std::find(available.begin(), available.end(), language) != available.end()) return language;
  }
  return {};
}

std::string UseLanguage(std::span<const std::string> preferred,
                        std::span<const CatalogueSource> catalogues) {
  std::vector<std::string> available;
  for (const CatalogueSource& source : catalogues) available.push_back(source.language);
  const std::string language = ChooseLanguage(preferred, available);
  InUse().reset();
  InUseLanguage().clear();
  for (const CatalogueSource& source : catalogues) {
    if (language.empty() || source.language != language) continue;
    InUse() = Catalogue::Read(source.bytes);
    if (InUse()) InUseLanguage() = language;
    break;
  }
  return InUseLanguage();
}

const Catalogue* CatalogueInUse() { return InUse() ? &*InUse() : nullptr; }
const std::string& LanguageInUse() { return InUseLanguage(); }

}  // namespace ferrox
