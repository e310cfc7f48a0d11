#include "win32/control_styles.h"

#include <commctrl.h>

namespace ferrox {

DWORD StyleBits(ControlStyle style) {
  constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;
  switch (style) {
    // Horizontal, ticks below, no automatic ticks: every trackbar bit clear.
    case ControlStyle::Trackbar: return kShown | WS_BORDER | TBS_HORZ | TBS_BOTTOM;
    case ControlStyle::Label: return kShown | SS_LEFT;
    case ControlStyle::LabelCentred: return kShown | SS_CENTER;
    case ControlStyle::CheckBox: return kShown | WS_TABSTOP | BS_AUTOCHECKBOX;
    case ControlStyle::OptionButton: return kShown | WS_TABSTOP | BS_AUTORADIOBUTTON;
    case ControlStyle::GroupBox: return kShown | BS_GROUPBOX | BS_LEFT | BS_TOP;
    case ControlStyle::ImageButton: return kShown | WS_TABSTOP | BS_PUSHBUTTON | BS_BITMAP;
    case ControlStyle::Edit: return kShown | WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL;
  }
  return kShown;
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
