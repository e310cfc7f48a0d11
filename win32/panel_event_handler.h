#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace ferrox {

// The panel's event handler as PanelHost calls it: hands every message to the
// panel's event handling with the program's state and the real controls.
// Always returns 0 (not handled), so PanelHost's own answers follow.
int32_t PanelEventHandler(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);

// Called before each control's event, before it is handled (the line's
// CatchUp).
void SetBeforePanelEvent(std::function<void()> before);

// A message about the command station or the layout from before the panel
// is shown: it comes as the panel's first notice, in a message box from the
// message loop once the panel is up.
void NoticeOnPanel(const std::string& text);

}  // namespace ferrox
