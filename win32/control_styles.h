#pragma once

#include <windows.h>

#include "panel/layout.h"
#include "panel/programming_window.h"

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

// The "Program decoder" window: a dialog frame with a close box, owned by
// the panel (so neither minimised nor in the task bar on its own), hidden
// until it is first shown. PanelHost::Create adds the bits it always sets.
inline constexpr DWORD kProgrammingStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
inline constexpr DWORD kProgrammingExStyle = WS_EX_CONTROLPARENT;

// A control of the Program decoder window: its window class, its complete
// style and extended style. Every control is a tab stop in the table's
// order except a label, and starts a group of its own except an option
// button that follows another (`continuesOptions`): the options are one
// group, which the arrow keys move within.
const char* ClassName(ProgrammingControlKind kind);
DWORD StyleBits(ProgrammingControlKind kind, bool continuesOptions);
DWORD ExStyleBits(ProgrammingControlKind kind);

}  // namespace ferrox
