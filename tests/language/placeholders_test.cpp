// The values in the texts: Fill, and every German text keeping the values
// of its English one.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "language/catalogue.h"
#include "language/translate.h"

namespace ferrox {
namespace {

TEST(Fill, PutsEachValueInItsPlaceInAnyOrder) {
  struct Case {
    const char* format;
    std::vector<std::string_view> values;
    const char* filled;
  };
  const Case cases[] = {
      {"%1 at %2 baud", {"P50", "2400"}, "P50 at 2400 baud"},
      {"%2 Baud für %1", {"P50", "2400"}, "2400 Baud für P50"},
      {"run 'usermod -aG %1', then %1", {"dialout"}, "run 'usermod -aG dialout', then dialout"},
      // A value is never read as a format: a device name may hold "%1".
      {"%1 (%2)", {"/dev/%2x", "COM1"}, "/dev/%2x (COM1)"},
      // A number without a value, %0, %% and a % at the end stay as they are.
      {"%1 %3 %0 %% 100%", {"a"}, "a %3 %0 %% 100%"},
      {"", {"a"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> values = c.values;
    std::string filled;
    switch (values.size()) {
      case 1: filled = Fill(c.format, {values[0]}); break;
      case 2: filled = Fill(c.format, {values[0], values[1]}); break;
      default: FAIL();
    }
    EXPECT_EQ(filled, c.filled) << c.format;
  }
}

// The placeholders %1 to %9 of a text, sorted, with repeats.
std::string Placeholders(std::string_view text) {
  std::string found;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') found.push_back(text[++i]);
  std::sort(found.begin(), found.end());
  return found;
}

TEST(GermanCatalogue, EveryTextKeepsTheValuesOfItsEnglishOne) {
  std::ifstream in(FERROX_GERMAN_CATALOGUE, std::ios::binary);
  const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
  const std::optional<Catalogue> catalogue = Catalogue::Read(bytes);
  ASSERT_TRUE(catalogue);
  const auto entries = catalogue->Entries();
  ASSERT_FALSE(entries.empty());
  for (const auto& [english, german] : entries)
    EXPECT_EQ(Placeholders(german), Placeholders(english)) << "\"" << english << "\" -> \"" << german << "\"";
}

}  // namespace
}  // namespace ferrox
