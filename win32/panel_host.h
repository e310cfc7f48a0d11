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
// The layer owns the fonts, the colour brushes, the button images and the
// window icons and releases them when the panel window is destroyed.
// Everything runs on the thread that made the panel. Positions and sizes are dialog units of
// the panel font, 8-point "MS Sans Serif", as it measures at 96 dots per
// inch (panel/layout.h), scaled to the screen the panel is on: at 144 dots
// per inch the panel is one and a half times as large. When the panel moves
// to a screen of another resolution (WM_DPICHANGED), the layer lays it out
// again, remakes its fonts and takes the pictures and icons for that screen.
namespace PanelHost {

// The SetColor target that names the panel itself rather than a control.
inline constexpr int kThePanel = -1;

// Makes the panel hidden (WS_VISIBLE and DS_SYSMODAL are dropped; DS_SETFONT,
// DS_NOFAILCREATE and DS_3DLOOK always added), its client area `width` by
// `height` units at the screen's scale. Null when the system refuses.
HWND Create(HWND owner, const char* title, int x, int y, int width, int height, DWORD style,
            DWORD exStyle);

// Loads the icon resource at the sizes the system asks for on the panel's
// screen (32 and 16 pixels at 96 dots per inch) and makes them the window's
// big and small icon. An icon that does not load is left unset.
void SetIcon(HWND panel, int iconResource);

// Records the colours that the target is painted in from now on. A negative
// text colour means the system default; a background of kColourTransparent
// means transparent, any other negative one the system default.
void SetColor(HWND panel, int target, Colour text, Colour background);

// Puts one control on the panel and gives it the panel font. A non-zero
// `image` makes an image button showing that bitmap resource, in the
// version drawn for the panel's screen (resource.h: 100 % for fewer than 144
// dots per inch, 150 % from 144, 200 % from 192); blank when the resource is
// missing. The control is made with the wide functions, its window class
// and `text` (null: none) given in UTF-8, so that its texts, in any
// language, reach it whole from SetWindowTextW. Null when the system
// refuses the control.
HWND AddControl(HWND panel, int id, const char* className, const char* text, int image, int x,
                int y, int width, int height, DWORD style, DWORD exStyle);

// Gives the control the font of the table row `font`, made at the panel's
// screen resolution, and made again when that changes. `font` must outlive
// the panel (the rows of kPanelFonts do). A font that cannot be made leaves
// the control with the one it has.
void SetFont(HWND panel, int id, const FontSpec& font);

// The screen resolution of the panel, in dots per inch: its monitor's where
// the system scales per monitor, else the system's.
int DotsPerInch(HWND panel);

// Shows the panel and runs it until its window is gone; the handler sees
// every message from now on. `result` receives what End is given, and keeps
// its value when the panel ends otherwise. Returns at once for a panel that
// was never created.
void RunModal(HWND panel, PanelHandler handler, int32_t* result);

// Hands every message of `window`, made by Create with the panel as its
// owner, to `handler` from now on, as RunModal does for the panel: the
// panel's run serves it beside the panel (the dialog keys, Tab, the arrow
// keys, Enter and Escape, work in it while it has the focus). The window
// stays hidden until shown, and is destroyed with the panel. Nothing
// happens for a window that Create did not make.
void RunModeless(HWND window, PanelHandler handler);

// Moves `window` beside `owner` on the owner's monitor, tops aligned: to
// the right of it where it fits on the work area, else to the left where it
// fits there, else as far to the right as the work area allows (covering
// the owner's right edge).
void PlaceBeside(HWND window, HWND owner);

// Ends the run with `result`: the panel and its controls are destroyed before
// this returns, so the caller must not touch them afterwards. May be called
// from inside the handler.
void End(HWND panel, int32_t result);

}  // namespace PanelHost
}  // namespace ferrox
