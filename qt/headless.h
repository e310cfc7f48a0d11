#pragma once

#include "qt/command_line.h"

namespace ferrox {

// ferrox --headless: no window and no display. Opens COM1 without switching
// track power (the phones' and pages' power commands do that), serves phones
// and the browser throttle as the command line asks, prints the page's
// addresses and one line per phone or page that connects or leaves, and
// ends on SIGINT or SIGTERM with 0, stopping their locomotives. Ends with 1
// and the reason on stderr when COM1 cannot be opened, a server's port
// cannot be bound or the access code file cannot be used, or when the
// layout file (--layout, else the default one if it exists) is not valid.
// SIGHUP reads the layout file again: a valid one replaces the layout and
// every phone and page gets its lists; a bad one is named on stderr and the
// layout in use stays. It reads the access code file again too, which a bad
// one leaves as it was. With --log-contacts (P50X),
// prints one line on stdout per feedback contact that changes
// (ContactLogLine), named from the layout in use.
int RunHeadless(int argc, char** argv, const CommandLine& commandLine);

}  // namespace ferrox
