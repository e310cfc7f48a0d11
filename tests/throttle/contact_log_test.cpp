// The headless log's line for a contact that changed: its number, on or
// off, and the layout's name for it, escaped for the terminal.

#include "throttle/contact_log.h"

#include <gtest/gtest.h>

#include <string>

namespace ferrox {
namespace {

TEST(ContactLogLine, NamesTheContactAsTheLayoutDoes) {
  Layout layout;
  layout.contacts = {{"Platform 1", 2, 5}, {"Yard\\West", 2, 6}, {"Gleis \xc3\x84", 128, 16}, {"Elsewhere", 5, 2}};
  struct Case {
    ContactChange change;
    std::string line;
  };
  const Case cases[] = {
      {{2, 5, true}, "contact 2.5 on (Platform 1)"},
      {{2, 5, false}, "contact 2.5 off (Platform 1)"},
      {{2, 7, true}, "contact 2.7 on"},      // not in the layout
      {{5, 3, false}, "contact 5.3 off"},    // another contact of a named module
      {{128, 16, true}, "contact 128.16 on (Gleis \xc3\x84)"},  // UTF-8 as it is
      {{2, 6, true}, "contact 2.6 on (Yard\\\\West)"},          // a backslash escaped, as every quote
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ContactLogLine(c.change, layout), c.line);
  }
  EXPECT_EQ(ContactLogLine({2, 5, true}, Layout{}), "contact 2.5 on");
}

}  // namespace
}  // namespace ferrox
