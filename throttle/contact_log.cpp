#include "throttle/contact_log.h"

#include "console/terminal_text.h"

namespace ferrox {

std::string ContactLogLine(const ContactChange& change, const Layout& layout) {
  std::string line = "contact " + ContactNumber(change.module, change.contact) + (change.on ? " on" : " off");
  if (const LayoutContact* named = layout.FindContact(change.module, change.contact))
    line += " (" + TerminalText(named->name) + ")";
  return line;
}

}  // namespace ferrox
