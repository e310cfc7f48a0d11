// The feedback contacts: a module's report becomes the changes of single
// contacts, only what differs from what was known is told, and reports for
// modules that do not exist harm nothing.

#include "station/railway/contacts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ferrox {

// Beside the type, where the test's messages find it.
void PrintTo(const ContactChange& change, std::ostream* out) {
  *out << change.module << "." << change.contact << (change.on ? " on" : " off");
}

namespace {

using ::testing::ElementsAre;

struct Told final : ContactObserver {
  void ContactChanged(const ContactChange& change) override { changes.push_back(change); }
  std::vector<ContactChange> changes;
};

struct Report {
  int module;
  uint16_t contacts;
};

struct Case {
  const char* what;
  std::vector<Report> reports;
  std::vector<ContactChange> told;  // over all the reports, in order
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class ContactReports : public ::testing::TestWithParam<Case> {};

TEST_P(ContactReports, TellOnlyTheContactsThatDiffer) {
  Contacts contacts;
  Told told;
  contacts.AddObserver(&told);
  for (const Report& report : GetParam().reports) contacts.ContactsReported(report.module, report.contacts);
  EXPECT_EQ(told.changes, GetParam().told);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContactReports,
    ::testing::Values(
        Case{"a first report tells each contact that is on", {{2, 0x0800}}, {{2, 5, true}}},
        Case{"contact 1 is bit 15 and contact 16 bit 0", {{1, 0x8001}}, {{1, 1, true}, {1, 16, true}}},
        Case{"a module reported free at first tells nothing", {{4, 0x0000}}, {}},
        Case{"the same report again tells nothing", {{2, 0x0800}, {2, 0x0800}}, {{2, 5, true}}},
        Case{"a contact going off is told off", {{2, 0x0800}, {2, 0x0000}}, {{2, 5, true}, {2, 5, false}}},
        Case{"one on and one off in one report, in contact order",
             {{3, 0x4000}, {3, 0x0100}},
             {{3, 2, true}, {3, 2, false}, {3, 8, true}}},
        Case{"a contact that stays on is not told again", {{5, 0x0800}, {5, 0x0808}}, {{5, 5, true}, {5, 13, true}}},
        Case{"modules are kept apart", {{2, 0x0800}, {3, 0x0800}, {2, 0x0800}}, {{2, 5, true}, {3, 5, true}}},
        Case{"every contact of a module at once",
             {{7, 0xFFFF}, {7, 0x0000}},
             {{7, 1, true}, {7, 2, true}, {7, 3, true}, {7, 4, true}, {7, 5, true}, {7, 6, true},
              {7, 7, true}, {7, 8, true}, {7, 9, true}, {7, 10, true}, {7, 11, true}, {7, 12, true},
              {7, 13, true}, {7, 14, true}, {7, 15, true}, {7, 16, true},
              {7, 1, false}, {7, 2, false}, {7, 3, false}, {7, 4, false}, {7, 5, false}, {7, 6, false},
              {7, 7, false}, {7, 8, false}, {7, 9, false}, {7, 10, false}, {7, 11, false}, {7, 12, false},
              {7, 13, false}, {7, 14, false}, {7, 15, false}, {7, 16, false}}},
        Case{"module 32, beyond the s88 bus, and module 128 are kept",
             {{32, 0x0001}, {128, 0x8000}, {32, 0x0000}},
             {{32, 16, true}, {128, 1, true}, {32, 16, false}}},
        Case{"module 0 and modules above 128 are ignored",
             {{0, 0xFFFF}, {129, 0xFFFF}, {255, 0x0800}, {-1, 0x0800}, {1 << 20, 0x0800}},
             {}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// What an observer reads while it is told is the report already folded in,
// the whole module of it.
TEST(Contacts, AnObserverReadsTheWholeReportWhileItIsTold) {
  Contacts contacts;
  struct Reader final : ContactObserver {
    explicit Reader(const Contacts& c) : contacts(c) {}
    void ContactChanged(const ContactChange& change) override {
      seen.push_back({contacts.On(change.module, 1), contacts.On(change.module, 16)});
    }
    const Contacts& contacts;
    std::vector<std::pair<bool, bool>> seen;
  } reader(contacts);
  contacts.AddObserver(&reader);
  contacts.ContactsReported(9, 0x8001);
  EXPECT_THAT(reader.seen, ElementsAre(std::pair{true, true}, std::pair{true, true}));
  EXPECT_TRUE(contacts.On(9, 1));
  EXPECT_FALSE(contacts.On(9, 2));
  EXPECT_TRUE(contacts.On(9, 16));
}

TEST(Contacts, OutOfRangeReadsAreFreeAndReportsThereChangeNothing) {
  Contacts contacts;
  contacts.ContactsReported(1, 0xFFFF);
  contacts.ContactsReported(0, 0xFFFF);
  contacts.ContactsReported(129, 0xFFFF);
  EXPECT_TRUE(contacts.On(1, 1));
  for (const auto& [module, contact] :
       {std::pair{1, 0}, std::pair{1, 17}, std::pair{0, 1}, std::pair{129, 1}, std::pair{2, 1}})
    EXPECT_FALSE(contacts.On(module, contact)) << module << "." << contact;
}

// An observer that takes itself off while it is told hears nothing more of
// that report; the others still hear all of it.
TEST(Contacts, AnObserverRemovedWhileToldIsNotToldAgain) {
  Contacts contacts;
  Told stays;
  struct Leaves final : ContactObserver {
    explicit Leaves(Contacts& c) : contacts(c) {}
    void ContactChanged(const ContactChange& change) override {
      changes.push_back(change);
      contacts.RemoveObserver(this);
    }
    Contacts& contacts;
    std::vector<ContactChange> changes;
  } leaves(contacts);
  contacts.AddObserver(&leaves);
  contacts.AddObserver(&stays);
  contacts.ContactsReported(2, 0x0C00);
  EXPECT_THAT(leaves.changes, ElementsAre(ContactChange{2, 5, true}));
  EXPECT_THAT(stays.changes, ElementsAre(ContactChange{2, 5, true}, ContactChange{2, 6, true}));
  contacts.RemoveObserver(&stays);
  contacts.ContactsReported(2, 0x0000);
  EXPECT_THAT(stays.changes, ElementsAre(ContactChange{2, 5, true}, ContactChange{2, 6, true}));
}

}  // namespace
}  // namespace ferrox
