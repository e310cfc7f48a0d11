#pragma once

#include <windows.h>

#include <cstdint>

#include "panel/layout.h"

namespace ferrox {

// The panel's event handler: window, message, wParam, lParam. A non-zero
// result means handled; 0 lets the layer give its own answer.
using PanelHandler = int32_t (*)(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);

// The thin window layer between the panel and the Windows dialog manager: it
// creates the panel from an in-memory template, puts controls on it, paints
// them in the colours it records for them, runs the panel modally and ends it.
//
// The layer owns the colour brushes, the button images and the window icons
// and releases them when the panel window is destroyed; fonts handed to the
// controls stay with the caller. Everything runs on the thread that made the
// panel. Positions and sizes are dialog units of the panel font, 8-point
// "MS Sans Serif".
namespace PanelHost {

// The SetColor target that names the panel itself rather than a control.
inline constexpr int kThePanel = -1;

// Makes the panel hidden (WS_VISIBLE and DS_SYSMODAL are dropped; DS_SETFONT,
// DS_NOFAILCREATE and DS_3DLOOK always added). Null when the system refuses.
HWND Create(HWND owner, const char* title, int x, int y, int width, int height, DWORD style,
            DWORD exStyle);

// Loads the icon resource at 32 and 16 pixels and makes them the window's
// big and small icon. An icon that does not load is left unset.
void SetIcon(HWND panel, int iconResource);

// Records the colours that the target is painted in from now on. A negative
// text colour means the system default; a background of kColourTransparent
// means transparent, any other negative one the system default.
void SetColor(HWND panel, int target, Colour text, Colour background);

// Puts one control on the panel and gives it the panel font. A non-zero
// `image` makes an image button showing that bitmap resource (blank when the
// resource is missing). Null when the system refuses the control.
HWND AddControl(HWND panel, int id, const char* className, const char* text, int image, int x,
                int y, int width, int height, DWORD style, DWORD exStyle);

// Shows the panel and runs it until its window is gone; the handler sees
// every message from now on. `result` receives what End is given, and keeps
// its value when the panel ends otherwise. Returns at once for a panel that
// was never created.
void RunModal(HWND panel, PanelHandler handler, int32_t* result);

// Ends the run with `result`: the panel and its controls are destroyed before
// this returns, so the caller must not touch them afterwards. May be called
// from inside the handler.
void End(HWND panel, int32_t result);

}  // namespace PanelHost
}  // namespace ferrox
