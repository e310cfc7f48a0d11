// The reader of compiled gettext catalogues, on catalogues msgfmt wrote.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "language/catalogue.h"
#include "language/translate.h"

namespace ferrox {
namespace {

using Bytes = std::vector<unsigned char>;

// A path that cannot be opened gives an empty vector, not an error.
Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads little-endian whatever the host's order: 1C 00 00 00 gives 28. Each byte is widened before
// its shift, so a high top byte does not land in an int's sign bit. Nothing checks the range; the
// caller ensures that at + 3 lies inside.
uint32_t WordAt(const Bytes& bytes, std::size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}
// The inverse of WordAt, so it suits only the little-endian sample: 2u << 16 is stored as 00 00 02
// 00.
void SetWord(Bytes& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = (unsigned char)(value >> (8 * i));
}

// Puts `bytes` in use as the German catalogue.
std::string UseGerman(const Bytes& bytes) {
  const std::vector<std::string> preferred = {"de-DE"};
  const std::vector<CatalogueSource> catalogues = {{"de", {bytes.data(), bytes.size()}}};
  // The result is the name of the catalogue now in use, or "" when the texts stay English.
  return UseLanguage(preferred, catalogues);
}

class CatalogueTest : public ::testing::Test {
 protected:
  // The language in use outlives a test, and Tr depends on it. Resetting it here, which happens
  // even after a failed ASSERT, lets the next test start in English.
  void TearDown() override { UseLanguage({}, {}); }
};

TEST_F(CatalogueTest, ReadsBothByteOrdersAndLeavesOutWhatItCannotUse) {
  for (const char* path : {FERROX_SAMPLE_LITTLE, FERROX_SAMPLE_BIG}) {
    SCOPED_TRACE(path);
    const Bytes bytes = ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    const std::optional<Catalogue> catalogue = Catalogue::Read(bytes);
    ASSERT_TRUE(catalogue);
    EXPECT_STREQ(catalogue->Find("Exit"), "Beenden");
    EXPECT_STREQ(catalogue->Find("%1 at %2 baud"), "%2 Baud für %1");
    // Not translated, a plural and a text with a context: none is a key.
    for (const char* absent : {"Untranslated", "one locomotive", "Close", "", "Exit "})
      EXPECT_EQ(catalogue->Find(absent), nullptr) << absent;
    // The skipped entries must be missing from the list too, not just from Find.
    EXPECT_EQ(catalogue->Entries().size(), 2u);
  }
}

TEST_F(CatalogueTest, TheProgramsGermanCatalogueIsUsedAndATextItLacksStaysEnglish) {
  const Bytes bytes = ReadFile(FERROX_GERMAN_CATALOGUE);
  EXPECT_EQ(UseGerman(bytes), "de");
  EXPECT_EQ(LanguageInUse(), "de");
  EXPECT_STREQ(Tr("Please select another Commport..."), "Bitte wählen Sie eine andere Schnittstelle...");
  const char* unknown = "A text no catalogue has";
  // EXPECT_EQ on two char pointers compares addresses, so Tr must hand back the very pointer it
  // was given, not a copy of the text.
  EXPECT_EQ(Tr(unknown), unknown);
  EXPECT_EQ(Tr(nullptr), nullptr);
  // The texts stay English again.
  EXPECT_EQ(UseLanguage({}, {}), "");
  EXPECT_STREQ(Tr("Please select another Commport..."), "Please select another Commport...");
}

// A damaged catalogue is refused whole: the texts stay English, and
// nothing is read outside the bytes (the sanitizer build would see it).
struct Damage {
  const char* name;
  std::function<void(Bytes&)> apply;
};

TEST_F(CatalogueTest, ADamagedCatalogueIsRefusedAndTheTextsStayEnglish) {
  const Bytes good = ReadFile(FERROX_SAMPLE_LITTLE);
  // The header is seven 32-bit words, 28 bytes, so the WordAt calls on it below stay in range.
  ASSERT_GT(good.size(), 28u);
  const uint32_t count = WordAt(good, 8), originals = WordAt(good, 12), translations = WordAt(good, 16);
  // The first text after the header, in the English table.
  const std::size_t entry = originals + 8;
  // A table entry is two words, length then offset. The length leaves out the closing NUL, so
  // offset + length is where that NUL stands.
  const uint32_t length = WordAt(good, entry), offset = WordAt(good, entry + 4);
  // Each row breaks one thing in a fresh copy. A table at size - 4 starts inside the bytes, but
  // its first 8-byte entry does not fit. A length of 0xFFFFFFFF plus one for the NUL is 0 in 32
  // bits, which would pass a careless range check.
  const Damage damages[] = {
      {"empty", [](Bytes& b) { b.clear(); }},
      {"no magic number", [](Bytes& b) { b[0] ^= 0xFF; }},
      {"a later major revision", [](Bytes& b) { SetWord(b, 4, 2u << 16); }},
      {"cut inside the tables", [&](Bytes& b) { b.resize(translations + 4); }},
      {"cut before the last text", [](Bytes& b) { b.resize(b.size() - 2); }},
      {"more entries than bytes", [](Bytes& b) { SetWord(b, 8, 0x0FFFFFFF); }},
      {"a table beyond the end", [&](Bytes& b) { SetWord(b, 16, uint32_t(b.size()) - 4); }},
      {"a text beyond the end", [&](Bytes& b) { SetWord(b, entry + 4, uint32_t(b.size())); }},
      {"a length that wraps", [&](Bytes& b) { SetWord(b, entry, 0xFFFFFFFF); }},
      {"a text without its NUL", [&](Bytes& b) { b[offset + length] = 'x'; }},
      {"not UTF-8", [](Bytes& b) {
         // Both strings have 13 characters, so the swap moves no text and leaves every offset
         // valid; only the charset differs.
         const std::string from = "charset=UTF-8", to = "charset=KOI-8";
         auto at = std::search(b.begin(), b.end(), from.begin(), from.end());
         // A failed ASSERT leaves just this lambda; the test is marked failed but the loop below
         // goes on.
         ASSERT_NE(at, b.end());
         std::copy(to.begin(), to.end(), at);
       }},
      {"larger than any catalogue", [](Bytes& b) { b.resize(Catalogue::kMaxBytes + 1); }},
  };
  ASSERT_GT(count, 2u);
  // Without this, a reader that refused everything would pass every case below.
  ASSERT_TRUE(Catalogue::Read(good));
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    Bytes bytes = good;
    damage.apply(bytes);
    EXPECT_FALSE(Catalogue::Read(bytes));
    EXPECT_EQ(UseGerman(bytes), "");
    EXPECT_EQ(CatalogueInUse(), nullptr);
    EXPECT_STREQ(Tr("Exit"), "Exit");
  }
}

}  // namespace
}  // namespace ferrox
