#pragma once

#include "panel/panel_settings.h"

namespace ferrox {

// ferrox.exe's store of the port, the address, the line's command set and
// its baud rate: four text values (REG_SZ) under
// HKEY_CURRENT_USER\Software\Ferrox, named as the native store names them.
// Only texts are read and written; their meaning is the core's
// (panel_settings.h).

// The stored texts; "" for a value that is missing, not REG_SZ, or longer
// than kMaxStoredTextLength.
StoredSettings ReadStoredSettings();

// Stores the four texts, making the key if needed. A failure is swallowed: the
// next run then starts on what was stored before, or on COM1 and address 1.
void WriteStoredSettings(const StoredSettings& settings);

}  // namespace ferrox
