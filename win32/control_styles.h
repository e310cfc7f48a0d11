#pragma once

#include <windows.h>

#include "panel/layout.h"

namespace ferrox {

// The panel window's style and extended style. PanelHost::Create adds and
// removes the bits it always sets itself.
inline constexpr DWORD kPanelStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
                                     WS_MINIMIZEBOX | DS_CENTER | DS_SETFOREGROUND |
                                     DS_MODALFRAME | DS_SETFONT | DS_NOFAILCREATE | DS_3DLOOK;
inline constexpr DWORD kPanelExStyle = WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT | WS_EX_STATICEDGE;

// The complete window style of a control of the given kind. No control has
// WS_GROUP, so the whole panel is one group, and none has an extended style.
DWORD StyleBits(ControlStyle style);

// The window class that makes a control of the given class.
const char* ClassName(ControlClass cls);

}  // namespace ferrox
