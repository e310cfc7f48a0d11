#pragma once

#include <string>

#include "station/railway/contacts.h"
#include "throttle/layout_file.h"

namespace ferrox {

// The line that the headless log prints for one contact that changed,
// without a line end: "contact 2.5 on", "contact 2.5 off", and with the
// name the layout gives the contact, "contact 2.5 on (Platform 1)". The name
// comes from the layout file: it is escaped for the terminal (TerminalText),
// so the line may be written as it is.
std::string ContactLogLine(const ContactChange& change, const Layout& layout);

}  // namespace ferrox
