#pragma once

#include <windows.h>

#include <cstdint>

namespace ferrox {

// The panel's event handler as PanelHost calls it: hands every message to the
// panel's event handling with the program's state and the real controls.
// Always returns 0 (not handled), so PanelHost's own answers follow.
int32_t PanelEventHandler(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace ferrox
