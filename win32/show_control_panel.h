#pragma once

#include <windows.h>

#include <cstdint>

namespace ferrox {

// Builds the control panel on the program's locomotive state (the port and
// address that the last run stored), runs it modally until it closes, and
// deletes the fonts it made. `owner` is the panel's owner window, or null for a
// top-level panel. Returns the run's result: 0.
int32_t ShowControlPanel(HWND owner);

}  // namespace ferrox
