#include "win32/control_styles.h"

#include <commctrl.h>

namespace ferrox {

namespace {

DWORD KindBits(ControlStyle style) {
  switch (style) {
    // Horizontal, ticks below, no automatic ticks: every trackbar bit clear.
    case ControlStyle::Trackbar: return WS_BORDER | TBS_HORZ | TBS_BOTTOM;
    case ControlStyle::Label: return SS_LEFT;
    case ControlStyle::LabelCentred: return SS_CENTER;
    case ControlStyle::CheckBox: return BS_AUTOCHECKBOX;
    case ControlStyle::OptionButton: return BS_AUTORADIOBUTTON;
    case ControlStyle::GroupBox: return BS_GROUPBOX | BS_LEFT | BS_TOP;
    case ControlStyle::ImageButton: return BS_PUSHBUTTON | BS_BITMAP;
    case ControlStyle::Edit: return ES_CENTER | ES_AUTOHSCROLL;
  }
  return 0;
}

DWORD KindBits(ProgrammingControlKind kind) {
  using Kind = ProgrammingControlKind;
  switch (kind) {
    // Several lines, broken at words; an ampersand in a report is shown.
    case Kind::Label: return SS_LEFT | SS_NOPREFIX;
    case Kind::OptionButton: return BS_AUTORADIOBUTTON;
    case Kind::CheckBox: return BS_AUTOCHECKBOX;
    case Kind::Edit: return ES_LEFT | ES_AUTOHSCROLL;
    // The table's height is the box with its list dropped down.
    case Kind::DropDown: return CBS_DROPDOWNLIST | WS_VSCROLL;
    // No default button: Enter in a box presses nothing.
    case Kind::Button: return BS_PUSHBUTTON;
  }
  return 0;
}

}  // namespace

DWORD StyleBits(ControlStyle style) {
  return WS_CHILD | WS_VISIBLE | (IsTabStop(style) ? WS_TABSTOP : 0) | KindBits(style);
}

const char* ClassName(ProgrammingControlKind kind) {
  using Kind = ProgrammingControlKind;
  switch (kind) {
    case Kind::Label: return "STATIC";
    case Kind::Edit: return "EDIT";
    case Kind::DropDown: return "COMBOBOX";
    case Kind::OptionButton: case Kind::CheckBox: case Kind::Button: return "BUTTON";
  }
  return "STATIC";
}

DWORD StyleBits(ProgrammingControlKind kind, bool continuesOptions) {
  const bool label = kind == ProgrammingControlKind::Label;
  return WS_CHILD | WS_VISIBLE | (label || continuesOptions ? 0 : WS_TABSTOP) |
         (continuesOptions ? 0 : WS_GROUP) | KindBits(kind);
}

DWORD ExStyleBits(ProgrammingControlKind kind) {
  // A dialog template gives its edit boxes this sunken edge; controls made
  // one by one must ask for it.
  return kind == ProgrammingControlKind::Edit ? WS_EX_CLIENTEDGE : 0;
}

const char* ClassName(ControlClass cls) {
  switch (cls) {
    case ControlClass::Trackbar: return "msctls_trackbar32";  // TRACKBAR_CLASSA
    case ControlClass::Static: return "STATIC";
    case ControlClass::Button: return "BUTTON";
    case ControlClass::Edit: return "EDIT";
  }
  return "STATIC";
}

}  // namespace ferrox
