#include "panel/panel_events.h"

#include <algorithm>
#include <string>

#include "panel/control_ids.h"
#include "panel/layout.h"
#include "station/p50/loco_command.h"

namespace ferrox {
namespace {

void Send(PanelContext& panel, LocoCommandKind kind) {
  // With the railway, its command set sends the panel's command.
  if (panel.railway) panel.railway->Drive(kind, panel.state, &panel.state);
  else SendLocoCommand(kind, panel.state, panel.link);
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

}  // namespace

void ControlClicked(PanelContext& panel, int id) {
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
    if (!panel.line) {
      panel.link.Initialize(state.PortName());
      // An open port has had the Go byte.
      if (panel.railway && panel.link.IsOpen()) panel.railway->RecordPower(true);
      return;
    }
    panel.line->Start(state.PortName(), true, [&panel](const StationLine::StartResult& result) {
      // P50 reads nothing back: an open port has had the Go byte. P50X
      // records what the box answered.
      if (result.ok && panel.railway && panel.line->InUse().mode == LineMode::P50)
        panel.railway->RecordPower(true);
      if (!result.message.empty()) panel.view.Notice(result.message);
      // A start in P50X may have waited for the box's last answers: the set
      // in use changed only now.
      panel.view.ShowLineMode();
    });
    view.ShowLineMode();
  } else if (const char* port = PortNameOf(id)) {
    if (view.IsChecked(id)) state.SetPortName(port);
  } else if (id == IDC_EXIT) {
    if (view.ShowMessage(Translated(kExitQuestion)) == kMessageOk) view.EndPanel();
  } else if (id == IDC_INTERNET) {
    if (!view.OpenWebPage(WebPageAddress)) view.ShowMessage(Translated(kConnectionMessage));
  }
}

void LocoRefusedByBox(PanelContext& panel, int address) {
  if (address != panel.state.Address() || panel.heldTold) return;
  panel.heldTold = true;
  panel.view.Notice(Fill(Tr("The command station refused locomotive %1: another device holds it. "
                            "Release it there to drive it from the panel."),
                         {std::to_string(address)}));
}

bool PanelHolds(const PanelContext& panel, int address) { return address == panel.state.Address(); }

void LocoAcceptedByBox(PanelContext& panel, int address) {
  if (address == panel.state.Address()) panel.heldTold = false;
}

void SpeedTextChanged(PanelContext& panel) { Send(panel, LocoCommandKind::Speed); }

void SliderMoved(PanelContext& panel, uint16_t position) {
  panel.state.SetSpeedStep(position);
  // The step is stored first, so the Speed command that the write reports
  // (or that follows it) carries it.
  panel.view.SetText(IDC_SPEED_VALUE, SpeedText(panel.state));
  if (!panel.view.SpeedBoxReportsWrites()) SpeedTextChanged(panel);
}

void FollowLoco(LocoState& state, PanelView& view, const LocoChange& change) {
  const LocoState& loco = change.loco.state;
  if (change.source == &state || change.loco.address != state.Address()) return;
  state.SetSpeedStep(uint16_t(loco.SpeedStep()));
  state.SetFunction(loco.FunctionBit() != 0);
  for (int k = 1; k <= 4; ++k) state.SetF(k, loco.FBit(k) != 0);
  view.ShowLoco(state);
}

const char* LineModeText(LineMode mode) {
  return mode == LineMode::P50X ? Tr("P50X (126 steps, reads the command station)") : Tr("P50 (14 steps)");
}

std::array<LineModeItem, 2> LineModeMenu(const StationLine& line) {
  const LineMode chosen = line.Chosen().mode;
  return {{{LineMode::P50, LineModeText(LineMode::P50), chosen == LineMode::P50},
           {LineMode::P50X, LineModeText(LineMode::P50X), chosen == LineMode::P50X}}};
}

void LineModeChosen(PanelContext& panel, LineMode mode) {
  if (!panel.line) return;
  LineChoice choice = panel.line->Chosen();
  choice.mode = mode;
  panel.line->Choose(choice);
  panel.view.ShowLineMode();
}

std::string PortOptionToolTip(const char* port, std::string_view device, const StationLine& line) {
  const auto words = [](const LineChoice& choice) {
    return Fill(Tr("%1 at %2 baud"), {LineModeText(choice.mode), std::to_string(choice.baud)});
  };
  std::string tip = Fill(Tr("%1. Command set: %2"), {PortOptionName(port, device), words(line.InUse())});
  if (!(line.Chosen() == line.InUse())) tip += Fill(Tr("; %1 from the next Start"), {words(line.Chosen())});
  return tip;
}

bool PanelNotices::Take(const std::string& text) {
  if (std::find(waiting_.begin(), waiting_.end(), text) == waiting_.end()) {
    if (waiting_.size() >= kMaxWaiting) waiting_.pop_front();
    waiting_.push_back(text);
  }
  if (scheduled_ || showing_) return false;
  scheduled_ = true;
  return true;
}

void PanelNotices::ShowWaiting(PanelView& view) {
  scheduled_ = false;
  if (showing_) return;
  showing_ = true;
  while (!waiting_.empty()) {
    const std::string text = std::move(waiting_.front());
    waiting_.pop_front();
    view.ShowMessage(NoticeMessage(text));
  }
  showing_ = false;
}

PanelMessage NoticeMessage(const std::string& text) {
  // OK, the exclamation mark, task-modal: as the serial port message.
  return {text.c_str(), Tr("Command station"), 0x2030};
}

PanelMessage Translated(const PanelMessage& message) {
  return {Tr(message.text), Tr(message.caption), message.style};
}

std::array<BoxShown, 5> BoxesShown(const LocoState& state) {
  return {{{IDC_FUNCTION, state.FunctionBit() != 0},
           {IDC_F1, state.FBit(1) != 0},
           {IDC_F2, state.FBit(2) != 0},
           {IDC_F3, state.FBit(3) != 0},
           {IDC_F4, state.FBit(4) != 0}}};
}

std::string AddressText(const LocoState& state) {
  std::string text(1, ' ');
  return text.append(std::to_string(state.Address()));
}

std::string SpeedText(const LocoState& state) { return std::to_string(state.SpeedStep()); }

int SliderKeyPosition(SliderKey key, int position) {
  int to = position;
  switch (key) {
    case SliderKey::Left: case SliderKey::Up: to = position - 1; break;
    case SliderKey::Right: case SliderKey::Down: to = position + 1; break;
    case SliderKey::PageUp: to = position - kSliderPage; break;
    case SliderKey::PageDown: to = position + kSliderPage; break;
    case SliderKey::Home: to = kSliderMin; break;
    case SliderKey::End: to = kSliderMax; break;
  }
  return std::clamp(to, kSliderMin, kSliderMax);
}

}  // namespace ferrox
