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

}  // namespace

DWORD StyleBits(ControlStyle style) {
  return WS_CHILD | WS_VISIBLE | (IsTabStop(style) ? WS_TABSTOP : 0) | KindBits(style);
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
