#pragma once

#include "panel/panel_settings.h"

namespace ferrox {

// The native panel's store of the port, the address, the line's command set
// and its baud rate: the user's QSettings file (Ferrox/ferrox.conf in the
// user's configuration folder, $XDG_CONFIG_HOME or ~/.config). Only texts
// are read and written; their meaning is the core's (panel_settings.h).

// The stored texts; "" for a value that is missing, not a text, or longer
// than kMaxStoredTextLength.
StoredSettings ReadStoredSettings();

// Stores the four texts and writes the file at once. A file that cannot be
// written is named on stderr; the run ends as it would otherwise.
void WriteStoredSettings(const StoredSettings& settings);

}  // namespace ferrox
