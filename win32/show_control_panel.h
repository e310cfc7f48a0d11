#pragma once

#include <windows.h>

#include <cstdint>

namespace ferrox {

// Builds the control panel, runs it modally until it closes and then deletes
// the fonts it made. `owner` is the panel's owner window, or null for a
// top-level panel. Returns the run's result: 0.
int32_t ShowControlPanel(HWND owner);

}  // namespace ferrox
