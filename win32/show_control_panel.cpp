#include "win32/show_control_panel.h"

#include <commctrl.h>

#include <array>

#include "win32/control_styles.h"
#include "win32/panel_event_handler.h"
#include "win32/panel_host.h"
#include "win32/program_state.h"
#include "win32/settings_store.h"
#include "panel/layout.h"
#include "panel/panel_events.h"
#include "panel/panel_settings.h"

namespace ferrox {
namespace {

using PanelFonts = std::array<HFONT, kFontCount>;

// The screen's vertical resolution, read afresh for each font.
int ScreenDotsPerInch() {
  HDC screen = GetDC(nullptr);
  const int dotsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dotsPerInch;
}

HFONT MakeFont(const FontSpec& wanted) {
  LOGFONTA font{};  // every other field 0: the defaults, ANSI_CHARSET
  font.lfHeight = FontHeight(ScreenDotsPerInch(), wanted.points);
  font.lfWeight = wanted.weight;
  // At most 31 characters and the terminating zero.
  lstrcpynA(font.lfFaceName, wanted.face, LF_FACESIZE);
  return CreateFontIndirectA(&font);
}

void AddControls(HWND panel) {
  for (const ControlSpec& c : PanelControls()) {
    PanelHost::AddControl(panel, c.id, ClassName(c.cls), c.text, c.image, c.x, c.y, c.w, c.h,
                          StyleBits(c.style), 0);
    // Image buttons keep the system colours.
    if (c.style != ControlStyle::ImageButton)
      PanelHost::SetColor(panel, c.id, c.textColour, c.backColour);
  }
}

// The panel is still hidden, so the controls need not redraw.
void HandOutFonts(HWND panel, const PanelFonts& fonts) {
  for (const ControlSpec& c : PanelControls())
    if (c.font != FONT_NONE)
      SendMessageA(GetDlgItem(panel, c.id), WM_SETFONT, WPARAM(fonts[c.font]), FALSE);
}

void SetInitialState(HWND panel, const LocoState& state) {
  // The port and address that the locomotive state starts with.
  CheckDlgButton(panel, StartPortOption(state), BST_CHECKED);
  SetDlgItemTextA(panel, IDC_ADDRESS, StartAddressText(state).c_str());
  HWND slider = GetDlgItem(panel, IDC_SPEED_SLIDER);
  SendMessageA(slider, TBM_SETRANGEMIN, TRUE, kSliderMin);
  SendMessageA(slider, TBM_SETRANGEMAX, TRUE, kSliderMax);
}

// Makes the hidden panel with everything on it; the fonts it makes land in
// `fonts`, which must outlive the panel.
HWND BuildPanel(HWND owner, const LocoState& state, PanelFonts& fonts) {
  const PanelWindowSpec& window = kPanelWindow;
  HWND panel = PanelHost::Create(owner, window.title, window.x, window.y, window.w, window.h,
                                 kPanelStyle, kPanelExStyle);
  PanelHost::SetIcon(panel, window.icon);
  PanelHost::SetColor(panel, PanelHost::kThePanel, window.textColour, window.backColour);
  AddControls(panel);
  for (const FontSpec& font : kPanelFonts) fonts[font.id] = MakeFont(font);
  HandOutFonts(panel, fonts);
  SetInitialState(panel, state);
  return panel;
}

}  // namespace

int32_t ShowControlPanel(HWND owner) {
  int32_t result = 0;
  PanelFonts fonts{};
  // The port and address of the last run; nothing is sent.
  LocoState& loco = TheProgram().loco;
  loco = StartState(ReadStoredSettings());
  HWND panel = BuildPanel(owner, loco, fonts);
  PanelHost::RunModal(panel, PanelEventHandler, &result);
  // Every way of ending (Exit, the close box, Alt+F4) ends the modal run.
  WriteStoredSettings(SettingsToStore(loco));
  // The panel and its controls are gone: nothing draws with the fonts now.
  for (const FontSpec& font : kPanelFonts) DeleteObject(fonts[font.id]);
  return result;
}

}  // namespace ferrox
