#include "panel/panel_events.h"

#include "panel/control_ids.h"
#include "panel/layout.h"
#include "station/loco_command.h"

namespace ferrox {
namespace {

uint16_t LowWord(uint64_t value) { return uint16_t(value & 0xFFFF); }
uint16_t HighWord(uint64_t value) { return uint16_t((value >> 16) & 0xFFFF); }

void Send(PanelContext& panel, LocoCommandKind kind) {
  SendLocoCommand(kind, panel.state, panel.link);
}

// The F box of an identifier: 1 to 4, or 0.
int FunctionNumber(int id) {
  switch (id) {
    case IDC_F1: return 1;
    case IDC_F2: return 2;
    case IDC_F3: return 3;
    case IDC_F4: return 4;
    default: return 0;
  }
}

const char* PortNameOf(int id) {
  switch (id) {
    case IDC_COM1: return "COM1";
    case IDC_COM2: return "COM2";
    case IDC_COM3: return "COM3";
    case IDC_COM4: return "COM4";
    default: return nullptr;
  }
}

void OnControl(PanelContext& panel, int id) {
  LocoState& state = panel.state;
  PanelView& view = panel.view;

  if (id == IDC_ADDRESS_UP || id == IDC_ADDRESS_DOWN) {
    id == IDC_ADDRESS_UP ? state.AddressUp() : state.AddressDown();
    view.SetText(IDC_ADDRESS, AddressText(state));
  } else if (id == IDC_FUNCTION) {
    state.SetFunction(view.IsChecked(id));
    Send(panel, LocoCommandKind::Speed);
  } else if (int k = FunctionNumber(id)) {
    state.SetF(k, view.IsChecked(id));
    Send(panel, LocoCommandKind::Functions);
  } else if (id == IDC_DIRECTION) {
    Send(panel, LocoCommandKind::Direction);
  } else if (id == IDC_STOP) {
    Send(panel, LocoCommandKind::Stop);
  } else if (id == IDC_START) {
    panel.link.Initialize(state.PortName());
  } else if (const char* port = PortNameOf(id)) {
    if (view.IsChecked(id)) state.SetPortName(port);
  } else if (id == IDC_EXIT) {
    if (view.ShowMessage(kExitQuestion) == kMessageOk) view.EndPanel();
  } else if (id == IDC_INTERNET) {
    if (!view.OpenWebPage(WebPageAddress)) view.ShowMessage(kConnectionMessage);
  }
}

void OnCommand(PanelContext& panel, uint64_t wParam) {
  OnControl(panel, LowWord(wParam));
  // Only the speed box reports EN_CHANGE: every change of its text, typed or
  // written by the slider handling, sends the speed held in the state.
  if (HighWord(wParam) == panel_msg::kEditChange) Send(panel, LocoCommandKind::Speed);
}

void OnSlider(PanelContext& panel, uint64_t wParam) {
  using namespace panel_msg;
  uint16_t step = 0;
  switch (LowWord(wParam)) {
    case kThumbTrack:
      step = HighWord(wParam);
      break;
    case kLineUp: case kLineDown: case kPageUp: case kPageDown: case kTop: case kBottom:
      step = uint16_t(panel.view.SliderPosition() & 0xFFFF);
      break;
    default:  // the end of a drag or of a key press: the position was sent already
      return;
  }
  panel.state.SetSpeedStep(step);
  // The speed box reports this write with EN_CHANGE, which sends the Speed
  // command; the step is stored first so the command carries it.
  panel.view.SetText(IDC_SPEED_VALUE, SpeedText(panel.state));
}

}  // namespace

std::string AddressText(const LocoState& state) {
  std::string text(1, ' ');
  return text.append(std::to_string(state.Address()));
}

std::string SpeedText(const LocoState& state) { return std::to_string(state.SpeedStep()); }

int32_t HandlePanelEvent(PanelContext& panel, uint32_t message, uint64_t wParam, int64_t) {
  if (message == panel_msg::kCommand) OnCommand(panel, wParam);
  else if (message == panel_msg::kHScroll) OnSlider(panel, wParam);
  return 0;
}

}  // namespace ferrox
