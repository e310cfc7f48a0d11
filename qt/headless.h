#pragma once

#include "qt/command_line.h"

namespace ferrox {

// ferrox --headless: no window and no display. Opens COM1 without switching
// track power (the phones' power commands do that), serves phones as the
// command line asks, prints one line per phone that connects or leaves, and
// ends on SIGINT or SIGTERM with 0, stopping the phones' locomotives. Ends
// with 1 and the reason on stderr when COM1 cannot be opened or the
// server's port cannot be bound, or when the layout file (--layout, else the
// default one if it exists) is not valid. SIGHUP reads the layout file again:
// a valid one replaces the layout and every phone gets its lists; a bad one
// is named on stderr and the layout in use stays. With --log-contacts (P50X),
// prints one line on stdout per feedback contact that changes
// (ContactLogLine), named from the layout in use.
int RunHeadless(int argc, char** argv, const CommandLine& commandLine);

}  // namespace ferrox
