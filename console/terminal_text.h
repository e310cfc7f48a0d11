#pragma once

#include <string>
#include <string_view>

namespace ferrox {

// `bytes` as a message on a terminal may quote them: text that came from
// outside (a device path, an argument), which may hold any byte. Printable
// UTF-8 stays as it is; every other byte is written as an escape, so that
// nothing quoted can move the cursor, change colours or end a line:
// "\n", "\t", "\r", "\\" for a backslash, "\xNN" for the other control bytes
// (C0, DEL, and the C1 controls U+0080 to U+009F) and for each byte that is
// not part of well-formed UTF-8.
std::string TerminalText(std::string_view bytes);

}  // namespace ferrox
