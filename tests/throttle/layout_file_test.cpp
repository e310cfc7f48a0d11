// The layout file: every bad file gives one message that names the place
// and the reason, and no layout; good files read back whole.

#include "throttle/layout_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

namespace ferrox {
namespace {

// A file that lists these turnouts (and these routes).
std::string Turnouts(const std::string& entries) { return R"({"turnouts": [)" + entries + "]}"; }
std::string Routes(const std::string& turnouts, const std::string& routes) {
  return R"({"turnouts": [)" + turnouts + R"(], "routes": [)" + routes + "]}";
}

// `count` entries made by `entry(i)`, i from 1, joined by commas.
template <typename Entry>
std::string Repeat(int count, Entry entry) {
  std::string list;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) list += ',';
    list += entry(i);
  }
  return list;
}

// A file that names these feedback contacts.
std::string Contacts(const std::string& entries) { return R"({"contacts": [)" + entries + "]}"; }

std::string TurnoutEntry(int address) {
  return R"({"name": "T)" + std::to_string(address) + R"(", "address": )" + std::to_string(address) + "}";
}

struct BadFile {
  const char* what;
  std::string text;
  LineMode mode;
  std::string message;
};

void PrintTo(const BadFile& bad, std::ostream* out) { *out << bad.what; }

class BadLayoutFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadLayoutFile, GivesOneMessageAndNoLayout) {
  const BadFile& bad = GetParam();
  const LayoutResult result = ReadLayout(bad.text, "layout.json", bad.mode);
  EXPECT_FALSE(result.layout.has_value());
  EXPECT_EQ(result.error, bad.message);
}

const std::string kTwelve = R"({"name": "Yard:West", "address": 12})";

INSTANTIATE_TEST_SUITE_P(
    Table, BadLayoutFile,
    ::testing::Values(
        BadFile{"a missing comma, on the third line",
                "{\n  \"turnouts\": [\n    {\"name\": \"A\" \"address\": 12}\n  ]\n}", LineMode::P50,
                "layout.json: line 3, column 26: not valid JSON (unexpected string literal; expected "
                "'}')"},
        BadFile{"a name that is not UTF-8", "{\"turnouts\": [{\"name\": \"Yard\xff\", \"address\": 12}]}",
                LineMode::P50,
                "layout.json: line 1, column 29: not valid JSON (invalid string: ill-formed UTF-8 byte)"},
        BadFile{"an empty file", "", LineMode::P50,
                "layout.json: line 1, column 1: not valid JSON (unexpected end of input; expected "
                "'[', '{', or a literal)"},
        BadFile{"a list at the top", "[]", LineMode::P50,
                "layout.json: must hold one JSON object, not a list"},
        BadFile{"an address as text", Turnouts(R"({"name": "A", "address": "12"})"), LineMode::P50,
                "layout.json: turnouts[0].address: must be a whole number, not text"},
        BadFile{"an address with a fraction", Turnouts(R"({"name": "A", "address": 12.5})"),
                LineMode::P50, "layout.json: turnouts[0].address: must be a whole number"},
        BadFile{"turnouts as an object", R"({"turnouts": {"12": "A"}})", LineMode::P50,
                "layout.json: turnouts: must be a list, not an object"},
        BadFile{"thrown as a number",
                Routes(kTwelve, R"({"name": "R", "turnouts": [{"address": 12, "thrown": 1}]})"),
                LineMode::P50, "layout.json: routes[0].turnouts[0].thrown: must be true or false, not a number"},
        BadFile{"a turnout outside P50's range",
                Turnouts(Repeat(3, TurnoutEntry) + R"(, {"name": "Far", "address": 4000})"), LineMode::P50,
                "layout.json: turnouts[3].address: 4000 is outside 1-255 for P50"},
        BadFile{"a turnout outside P50X's range", Turnouts(R"({"name": "Far", "address": 4000})"),
                LineMode::P50X, "layout.json: turnouts[0].address: 4000 is outside 1-2047 for P50X"},
        BadFile{"a P50X turnout in P50", Turnouts(R"({"name": "Far", "address": 256})"), LineMode::P50,
                "layout.json: turnouts[0].address: 256 is outside 1-255 for P50"},
        BadFile{"turnout 0", Turnouts(R"({"name": "Zero", "address": 0})"), LineMode::P50X,
                "layout.json: turnouts[0].address: 0 is outside 1-2047 for P50X"},
        BadFile{"a negative address", Turnouts(R"({"name": "Neg", "address": -1})"), LineMode::P50,
                "layout.json: turnouts[0].address: -1 is outside 1-255 for P50"},
        BadFile{"an address beyond 64 bits", Turnouts(R"({"name": "Big", "address": 18446744073709551615})"),
                LineMode::P50, "layout.json: turnouts[0].address: 18446744073709551615 is outside 1-255 for P50"},
        BadFile{"a locomotive outside P50's range",
                R"({"locomotives": [{"name": "V 100", "address": 100}]})", LineMode::P50,
                "layout.json: locomotives[0].address: 100 is outside 1-99 for P50"},
        BadFile{"a turnout listed twice",
                Turnouts(kTwelve + R"(, {"name": "Main exit", "address": 13}, {"name": "Again", "address": 12})"),
                LineMode::P50, "layout.json: turnouts[2].address: 12 is listed twice (also at turnouts[0].address)"},
        BadFile{"a locomotive listed twice",
                R"({"locomotives": [{"name": "A", "address": 3}, {"name": "B", "address": 3}]})", LineMode::P50,
                "layout.json: locomotives[1].address: 3 is listed twice (also at locomotives[0].address)"},
        BadFile{"the list separator in a name", Turnouts(R"({"name": "Yard]\\[West", "address": 12})"),
                LineMode::P50,
                "layout.json: turnouts[0].name: holds \"]\\[\", which the phones read as a separator"},
        BadFile{"the field separator in a name",
                R"({"locomotives": [{"name": "BR}|{218", "address": 3}]})", LineMode::P50,
                "layout.json: locomotives[0].name: holds \"}|{\", which the phones read as a separator"},
        BadFile{"the throttle separator in a function name",
                R"({"locomotives": [{"name": "BR 218", "address": 3, "functions": {"2": "Horn<;>"}}]})",
                LineMode::P50,
                "layout.json: locomotives[0].functions.2: holds \"<;>\", which the phones read as a separator"},
        BadFile{"a control byte in a name", Turnouts(R"({"name": "Yard\u0007", "address": 12})"),
                LineMode::P50, "layout.json: turnouts[0].name: holds a control character"},
        BadFile{"a line end in a route name",
                Routes(kTwelve, R"({"name": "A\nB", "turnouts": [{"address": 12, "thrown": true}]})"),
                LineMode::P50, "layout.json: routes[0].name: holds a control character"},
        BadFile{"a C1 control in a name", Turnouts(R"({"name": "Yard\u0085", "address": 12})"),
                LineMode::P50, "layout.json: turnouts[0].name: holds a control character"},
        BadFile{"DEL in a name", Turnouts(R"({"name": "Yard\u007f", "address": 12})"), LineMode::P50,
                "layout.json: turnouts[0].name: holds a control character"},
        BadFile{"an empty name", Turnouts(R"({"name": "", "address": 12})"), LineMode::P50,
                "layout.json: turnouts[0].name: must be 1-64 bytes long, not 0"},
        BadFile{"a name of 65 bytes", Turnouts(R"({"name": ")" + std::string(65, 'x') + R"(", "address": 12})"),
                LineMode::P50, "layout.json: turnouts[0].name: must be 1-64 bytes long, not 65"},
        BadFile{"a name of 33 two-byte letters",
                Turnouts(R"({"name": ")" + [] { std::string s; for (int i = 0; i < 33; ++i) s += "\xc3\xbc"; return s; }() +
                         R"(", "address": 12})"),
                LineMode::P50, "layout.json: turnouts[0].name: must be 1-64 bytes long, not 66"},
        BadFile{"a turnout without a name", Turnouts(R"({"address": 12})"), LineMode::P50,
                "layout.json: turnouts[0]: lacks \"name\""},
        BadFile{"a file of 2 MB", Turnouts(kTwelve) + std::string(2 * 1024 * 1024, ' '), LineMode::P50,
                "layout.json: the file is larger than 1048576 bytes"},
        BadFile{"a route naming an unlisted turnout",
                Routes(kTwelve, R"({"name": "R", "turnouts": [{"address": 12, "thrown": true}, {"address": 14, "thrown": false}]})"),
                LineMode::P50, "layout.json: routes[0].turnouts[1].address: turnout 14 is not listed in turnouts"},
        BadFile{"a route that sets a turnout twice",
                Routes(kTwelve, R"({"name": "R", "turnouts": [{"address": 12, "thrown": true}, {"address": 12, "thrown": false}]})"),
                LineMode::P50,
                "layout.json: routes[0].turnouts[1].address: turnout 12 is set twice in this route (also at "
                "routes[0].turnouts[0].address)"},
        BadFile{"a route without turnouts",
                R"({"routes": [{"name": "Nothing", "turnouts": []}]})", LineMode::P50,
                "layout.json: routes[0].turnouts: a route sets at least one turnout"},
        BadFile{"a route of 65 steps",
                Routes(Repeat(65, TurnoutEntry),
                       R"({"name": "Long", "turnouts": [)" +
                           Repeat(65, [](int i) { return R"({"address": )" + std::to_string(i) + R"(, "thrown": true})"; }) +
                           "]}"),
                LineMode::P50, "layout.json: routes[0].turnouts: 65 entries, at most 64"},
        BadFile{"1001 turnouts", Turnouts(Repeat(1001, TurnoutEntry)), LineMode::P50X,
                "layout.json: turnouts: 1001 entries, at most 1000"},
        BadFile{"an unknown key at the top", R"({"coil_time": 300})", LineMode::P50,
                "layout.json: unknown key \"coil_time\""},
        BadFile{"a misspelt thrown",
                Routes(kTwelve, R"({"name": "R", "turnouts": [{"address": 12, "throw": true}]})"),
                LineMode::P50, "layout.json: routes[0].turnouts[0]: unknown key \"throw\""},
        BadFile{"an unknown key with control bytes, shortened",
                R"({"\u0001x": 1})", LineMode::P50, "layout.json: unknown key \"?x\""},
        BadFile{"a key given twice", R"({"coil_ms": 100, "coil_ms": 300})", LineMode::P50,
                "layout.json: the key \"coil_ms\" is given twice in one object"},
        BadFile{"a coil time too short", R"({"coil_ms": 49})", LineMode::P50,
                "layout.json: coil_ms: 49 is outside 50-2000"},
        BadFile{"a coil time too long", R"({"coil_ms": 2001})", LineMode::P50,
                "layout.json: coil_ms: 2001 is outside 50-2000"},
        BadFile{"function 29", R"({"locomotives": [{"name": "A", "address": 3, "functions": {"29": "X"}}]})",
                LineMode::P50, "layout.json: locomotives[0].functions: \"29\" is not a function number 0-28"},
        BadFile{"function 01", R"({"locomotives": [{"name": "A", "address": 3, "functions": {"01": "X"}}]})",
                LineMode::P50, "layout.json: locomotives[0].functions: \"01\" is not a function number 0-28"},
        BadFile{"momentary as text",
                R"({"locomotives": [{"name": "A", "address": 3, "functions": {"2": {"name": "Horn", "momentary": "yes"}}}]})",
                LineMode::P50, "layout.json: locomotives[0].functions.2.momentary: must be true or false, not text"},
        BadFile{"a function as a number",
                R"({"locomotives": [{"name": "A", "address": 3, "functions": {"2": 7}}]})", LineMode::P50,
                "layout.json: locomotives[0].functions.2: must be text or an object, not a number"},
        BadFile{"contact module 0", Contacts(R"({"name": "Platform 1", "module": 0, "contact": 5})"),
                LineMode::P50X, "layout.json: contacts[0].module: 0 is outside 1-128"},
        BadFile{"contact module 129", Contacts(R"({"name": "Platform 1", "module": 129, "contact": 5})"),
                LineMode::P50X, "layout.json: contacts[0].module: 129 is outside 1-128"},
        BadFile{"contact 17", Contacts(R"({"name": "Platform 1", "module": 2, "contact": 17})"), LineMode::P50X,
                "layout.json: contacts[0].contact: 17 is outside 1-16"},
        BadFile{"contact 0", Contacts(R"({"name": "Platform 1", "module": 2, "contact": 0})"), LineMode::P50,
                "layout.json: contacts[0].contact: 0 is outside 1-16"},
        BadFile{"a contact as text", Contacts(R"({"name": "Platform 1", "module": 2, "contact": "5"})"),
                LineMode::P50X, "layout.json: contacts[0].contact: must be a whole number, not text"},
        BadFile{"a contact listed twice",
                Contacts(R"({"name": "Platform 1", "module": 2, "contact": 5},
                            {"name": "Platform 2", "module": 5, "contact": 2},
                            {"name": "Again", "module": 2, "contact": 5})"),
                LineMode::P50X, "layout.json: contacts[2]: contact 2.5 is listed twice (also at contacts[0])"},
        BadFile{"a contact without its module", Contacts(R"({"name": "Platform 1", "contact": 5})"), LineMode::P50X,
                "layout.json: contacts[0]: lacks \"module\""},
        BadFile{"a contact given as an address",
                Contacts(R"({"name": "Platform 1", "module": 2, "contact": 5, "address": 21})"), LineMode::P50X,
                "layout.json: contacts[0]: unknown key \"address\""},
        BadFile{"a line end in a contact's name", Contacts(R"({"name": "Platform\n1", "module": 2, "contact": 5})"),
                LineMode::P50X, "layout.json: contacts[0].name: holds a control character"},
        BadFile{"a contact without a name", Contacts(R"({"module": 2, "contact": 5})"), LineMode::P50X,
                "layout.json: contacts[0]: lacks \"name\""},
        BadFile{"contacts as an object", R"({"contacts": {"2.5": "Platform 1"}})", LineMode::P50X,
                "layout.json: contacts: must be a list, not an object"},
        BadFile{"2049 contacts",
                Contacts(Repeat(2049, [](int i) {
                  return R"({"name": "C", "module": )" + std::to_string((i - 1) / 16 + 1) + R"(, "contact": )" +
                         std::to_string((i - 1) % 16 + 1) + "}";
                })),
                LineMode::P50X, "layout.json: contacts: 2049 entries, at most 2048"},
        BadFile{"values nested 100000 deep",
                R"({"turnouts": )" + std::string(100000, '[') + std::string(100000, ']') + "}", LineMode::P50,
                "layout.json: values nested deeper than 16 levels"}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

const char* const kExample = R"({
  "locomotives": [
    {"name": "BR 218 003", "address": 3,
     "functions": {"0": "Headlight", "1": "Bell", "2": {"name": "Horn", "momentary": true}}}
  ],
  "turnouts": [ {"name": "Yard:West", "address": 12}, {"name": "Main exit", "address": 13} ],
  "routes": [ {"name": "Main to yard", "turnouts": [ {"address": 12, "thrown": true}, {"address": 13, "thrown": false} ]} ],
  "contacts": [ {"name": "Platform 1", "module": 2, "contact": 5}, {"name": "Yard exit", "module": 2, "contact": 6} ],
  "coil_ms": 250
})";

TEST(LayoutFile, ReadsTheExampleBack) {
  const LayoutResult result = ReadLayout(kExample, "layout.json", LineMode::P50);
  ASSERT_TRUE(result.layout.has_value()) << result.error;
  EXPECT_EQ(result.error, "");
  const Layout& layout = *result.layout;

  ASSERT_EQ(layout.locomotives.size(), 1u);
  const LayoutLoco& loco = layout.locomotives[0];
  EXPECT_EQ(loco.name, "BR 218 003");
  EXPECT_EQ(loco.address, 3);
  EXPECT_EQ(loco.functions[0].name, "Headlight");
  EXPECT_FALSE(loco.functions[0].momentary);
  EXPECT_EQ(loco.functions[1].name, "Bell");
  EXPECT_EQ(loco.functions[2].name, "Horn");
  EXPECT_TRUE(loco.functions[2].momentary);
  for (int f = 3; f <= kMaxFunction; ++f) EXPECT_EQ(loco.functions[std::size_t(f)].name, "") << f;

  ASSERT_EQ(layout.turnouts.size(), 2u);
  EXPECT_EQ(layout.turnouts[0].name, "Yard:West");
  EXPECT_EQ(layout.turnouts[0].address, 12);
  EXPECT_EQ(layout.turnouts[1].name, "Main exit");
  EXPECT_EQ(layout.turnouts[1].address, 13);

  ASSERT_EQ(layout.routes.size(), 1u);
  EXPECT_EQ(layout.routes[0].name, "Main to yard");
  EXPECT_EQ(layout.routes[0].steps, (std::vector<RouteStep>{{12, true}, {13, false}}));
  EXPECT_EQ(layout.coilMs, 250);
  EXPECT_EQ(layout.FindTurnout(13), &layout.turnouts[1]);
  EXPECT_EQ(layout.FindTurnout(14), nullptr);
  EXPECT_EQ(layout.FindLoco(3), &layout.locomotives[0]);

  ASSERT_EQ(layout.contacts.size(), 2u);
  EXPECT_EQ(layout.contacts[0].name, "Platform 1");
  EXPECT_EQ(layout.contacts[0].module, 2);
  EXPECT_EQ(layout.contacts[0].contact, 5);
  EXPECT_EQ(layout.FindContact(2, 6), &layout.contacts[1]);
  EXPECT_EQ(layout.FindContact(2, 7), nullptr);
  EXPECT_EQ(layout.FindContact(6, 2), nullptr);
}

// The edges that are allowed: the highest address of each mode, 64-byte
// names of two-byte letters, the most entries, the shortest and longest
// coil times, an empty object (nothing listed, the default coil time).
TEST(LayoutFile, TakesEveryBoundary) {
  std::string umlauts;
  for (int i = 0; i < 32; ++i) umlauts += "\xc3\xbc";
  const std::string edges = R"({"locomotives": [{"name": ")" + umlauts + R"(", "address": 9999}],
     "turnouts": [{"name": "Far", "address": 2047}, {"name": "Near", "address": 1}], "coil_ms": 2000})";
  const LayoutResult p50x = ReadLayout(edges, "layout.json", LineMode::P50X);
  ASSERT_TRUE(p50x.layout) << p50x.error;
  EXPECT_EQ(p50x.layout->locomotives[0].name, umlauts);
  EXPECT_EQ(p50x.layout->turnouts[0].address, 2047);
  EXPECT_EQ(p50x.layout->coilMs, 2000);

  const LayoutResult p50 = ReadLayout(
      R"({"locomotives": [{"name": "V", "address": 99}], "turnouts": [{"name": "T", "address": 255}], "coil_ms": 50})",
      "layout.json", LineMode::P50);
  ASSERT_TRUE(p50.layout) << p50.error;
  EXPECT_EQ(p50.layout->coilMs, 50);

  const LayoutResult many = ReadLayout(Turnouts(Repeat(1000, TurnoutEntry)), "layout.json", LineMode::P50X);
  ASSERT_TRUE(many.layout) << many.error;
  EXPECT_EQ(many.layout->turnouts.size(), 1000u);

  // Every contact of every module, the first and the last among them; a
  // P50 line reads none, but its file may name them.
  const std::string everyContact = Contacts(Repeat(2048, [](int i) {
    return R"({"name": "C)" + std::to_string(i) + R"(", "module": )" + std::to_string((i - 1) / 16 + 1) +
           R"(, "contact": )" + std::to_string((i - 1) % 16 + 1) + "}";
  }));
  for (LineMode mode : {LineMode::P50, LineMode::P50X}) {
    const LayoutResult all = ReadLayout(everyContact, "layout.json", mode);
    ASSERT_TRUE(all.layout) << all.error;
    ASSERT_EQ(all.layout->contacts.size(), 2048u);
    EXPECT_EQ(all.layout->FindContact(1, 1)->name, "C1");
    EXPECT_EQ(all.layout->FindContact(128, 16)->name, "C2048");
  }

  const LayoutResult empty = ReadLayout("{}", "layout.json", LineMode::P50);
  ASSERT_TRUE(empty.layout) << empty.error;
  EXPECT_TRUE(empty.layout->turnouts.empty());
  EXPECT_TRUE(empty.layout->contacts.empty());
  EXPECT_EQ(empty.layout->coilMs, Layout::kDefaultCoilMs);
}

// F28 is the highest function a decoder has: it is named like any other,
// as text or with its momentary flag.
TEST(LayoutFile, NamesTheHighestFunction) {
  const LayoutResult result = ReadLayout(
      R"({"locomotives": [{"name": "ICE 1234", "address": 1234,
          "functions": {"27": "Cab light", "28": {"name": "Coupler", "momentary": true}}},
                          {"name": "BR 218 003", "address": 3, "functions": {"28": "Smoke"}}]})",
      "layout.json", LineMode::P50X);
  ASSERT_TRUE(result.layout) << result.error;
  const LayoutLoco& ice = result.layout->locomotives[0];
  EXPECT_EQ(ice.functions[27].name, "Cab light");
  EXPECT_EQ(ice.functions[28].name, "Coupler");
  EXPECT_TRUE(ice.functions[28].momentary);
  EXPECT_EQ(result.layout->locomotives[1].functions[28].name, "Smoke");
  EXPECT_FALSE(result.layout->locomotives[1].functions[28].momentary);
}

// German letters whose second UTF-8 byte lies in the range of the C1
// controls (U+0080-U+009F, which UTF-8 writes C2 80-C2 9F) are letters, not
// controls, in every kind of name the file holds.
struct GermanName {
  const char* what;
  std::string name;
};

void PrintTo(const GermanName& name, std::ostream* out) { *out << name.what; }

class GermanLettersInNames : public ::testing::TestWithParam<GermanName> {};

TEST_P(GermanLettersInNames, AreTakenAsWritten) {
  const std::string& name = GetParam().name;
  const std::string file = R"({"locomotives": [{"name": ")" + name + R"(", "address": 3,
                                                "functions": {"1": ")" + name + R"("}}],
      "turnouts": [{"name": ")" + name + R"(", "address": 12}],
      "routes": [{"name": ")" + name + R"(", "turnouts": [{"address": 12, "thrown": true}]}],
      "contacts": [{"name": ")" + name + R"(", "module": 2, "contact": 5}]})";
  const LayoutResult result = ReadLayout(file, "layout.json", LineMode::P50);
  ASSERT_TRUE(result.layout) << result.error;
  EXPECT_EQ(result.layout->locomotives[0].name, name);
  EXPECT_EQ(result.layout->locomotives[0].functions[1].name, name);
  EXPECT_EQ(result.layout->turnouts[0].name, name);
  EXPECT_EQ(result.layout->routes[0].name, name);
  EXPECT_EQ(result.layout->contacts[0].name, name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GermanLettersInNames,
    ::testing::Values(GermanName{"A_umlaut_C3_84", "\xc3\x84hrenfeld"},
                      GermanName{"U_umlaut_C3_9C", "\xc3\x9c" "berholgleis"},
                      GermanName{"sharp_s_C3_9F", "Stra\xc3\x9f" "e 3"},
                      GermanName{"all_three_last", "Gleis \xc3\x84\xc3\x9c\xc3\x9f"}),
    [](const ::testing::TestParamInfo<GermanName>& info) { return std::string(info.param.what); });

// A file on disk: missing is told apart from bad, a 2 MB file is refused
// without reading it whole, a good one is read with its path in messages.
class LayoutFileOnDisk : public ::testing::Test {
 protected:
  // A folder of its own: ctest runs each test as a process of its own, side
  // by side, and a name made from the test's own state would be the same
  // in all of them.
  LayoutFileOnDisk() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ferrox-layout-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "no temporary folder: " << pattern;
    dir_ = pattern;
  }
  ~LayoutFileOnDisk() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A path as the messages name it.
  static std::string Named(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
  }
  std::filesystem::path dir_;
};

TEST_F(LayoutFileOnDisk, MissingIsToldApartFromBad) {
  const LayoutResult missing = ReadLayoutFile(dir_ / "layout.json", LineMode::P50);
  EXPECT_TRUE(missing.missing);
  EXPECT_FALSE(missing.layout);
  EXPECT_EQ(missing.error, Named(dir_ / "layout.json") + ": no such file");

  const LayoutResult bad = ReadLayoutFile(Write("layout.json", "{"), LineMode::P50);
  EXPECT_FALSE(bad.missing);
  EXPECT_FALSE(bad.layout);
  EXPECT_EQ(bad.error.rfind(Named(dir_ / "layout.json") + ": line 1, column 2: not valid JSON", 0), 0u)
      << bad.error;

  const LayoutResult folder = ReadLayoutFile(dir_, LineMode::P50);
  EXPECT_FALSE(folder.missing);
  EXPECT_EQ(folder.error, Named(dir_) + ": is a folder, not a file");
}

// The file a program starts with: the one --layout names, else the default;
// only a missing default is no error.
TEST_F(LayoutFileOnDisk, StartLayoutIsTheNamedFileElseTheDefaultWhichMayBeMissing) {
  const std::filesystem::path absent = dir_ / "layout.json";
  const LayoutResult none = ReadStartLayout(std::nullopt, absent, LineMode::P50);
  EXPECT_FALSE(none.layout);
  EXPECT_EQ(none.error, "");

  const LayoutResult named = ReadStartLayout(absent, Write("other.json", kExample), LineMode::P50);
  EXPECT_FALSE(named.layout);
  EXPECT_EQ(named.error, Named(absent) + ": no such file");

  const LayoutResult fallback = ReadStartLayout(std::nullopt, Write("default.json", kExample), LineMode::P50);
  ASSERT_TRUE(fallback.layout);
  EXPECT_EQ(fallback.layout->turnouts.size(), 2u);
  const LayoutResult chosen = ReadStartLayout(Write("named.json", "{}"), dir_ / "default.json", LineMode::P50);
  ASSERT_TRUE(chosen.layout) << chosen.error;
  EXPECT_TRUE(chosen.layout->turnouts.empty());

  const LayoutResult badDefault = ReadStartLayout(std::nullopt, Write("bad.json", "{\"coil_ms\": 1}"), LineMode::P50);
  EXPECT_FALSE(badDefault.layout);
  EXPECT_NE(badDefault.error, "");
}

TEST_F(LayoutFileOnDisk, ReadsAGoodFileAndRefusesALargeOne) {
  const LayoutResult good = ReadLayoutFile(Write("Anlage \u00fc.json", kExample), LineMode::P50);
  ASSERT_TRUE(good.layout) << good.error;
  EXPECT_EQ(good.layout->routes[0].name, "Main to yard");

  const std::filesystem::path large = Write("large.json", Turnouts(kTwelve) + std::string(2 * 1024 * 1024, ' '));
  const LayoutResult refused = ReadLayoutFile(large, LineMode::P50);
  EXPECT_FALSE(refused.layout);
  EXPECT_EQ(refused.error, Named(large) + ": the file is larger than 1048576 bytes");

  // Exactly 1 MB is still read.
  std::string padded = Turnouts(kTwelve);
  padded += std::string(LayoutLimits::kMaxFileBytes - padded.size(), ' ');
  const LayoutResult limit = ReadLayoutFile(Write("limit.json", padded), LineMode::P50);
  EXPECT_TRUE(limit.layout) << limit.error;
}

}  // namespace
}  // namespace ferrox
