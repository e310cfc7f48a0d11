// Text from outside, quoted in a message on a terminal: no byte of it may
// act on the terminal, and printable text stays readable.

#include "console/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ferrox {
namespace {

TEST(TerminalText, EscapesEveryByteThatCouldActOnATerminal) {
  struct Case {
    std::string bytes, shown;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/tmp/my port=1", "/tmp/my port=1"},
      {"/dev/tty\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x82", "/dev/tty\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x82"},  // é € 🚂
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"C:\\x41", "C:\\\\x41"},  // a backslash cannot fake an escape
      {"\x1B[2J\x1B]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7F", "\\x7f"},
      {"/dev/tty\xE9", "/dev/tty\\xe9"},               // Latin-1: not UTF-8
      {"\xFF\xFE", "\\xff\\xfe"},                      // never in UTF-8
      {"\xC2\x9B" "2J", "\\xc2\\x9b2J"},               // U+009B, the C1 control sequence introducer
      {"\x9B" "2J", "\\x9b2J"},                        // the same as a lone byte
      {"\xC0\xAF", "\\xc0\\xaf"},                      // overlong '/'
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},             // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},    // above U+10FFFF
      {"\xE2\x82", "\\xe2\\x82"},                      // cut short at the end
      {"\xE2\x82" "A", "\\xe2\\x82" "A"},              // cut short before ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(TerminalText(c.bytes), c.shown);
  }
}

}  // namespace
}  // namespace ferrox
