#include "panel/programming_window.h"

#include <string_view>
#include <utility>

#include "language/translate.h"
#include "station/railway/railway.h"

namespace ferrox {
namespace {

using Kind = ProgrammingControlKind;

const ProgrammingControlSpec kControls[] = {
    {IDC_PROG_TRACK, Kind::OptionButton, TrLater("Programming track"), 7, 7, 90, 10},
    {IDC_PROG_MAIN, Kind::OptionButton, nullptr, 100, 7, 123, 10},
    {IDC_PROG_WHAT_LABEL, Kind::Label, TrLater("Setting:"), 7, 25, 40, 9},
    {IDC_PROG_WHAT, Kind::DropDown, nullptr, 50, 23, 173, 100},
    {IDC_PROG_CV_LABEL, Kind::Label, TrLater("CV:"), 7, 43, 40, 9},
    {IDC_PROG_CV, Kind::Edit, nullptr, 50, 41, 40, 12},
    {IDC_PROG_VALUE_LABEL, Kind::Label, TrLater("Value:"), 103, 43, 30, 9},
    {IDC_PROG_VALUE, Kind::Edit, nullptr, 136, 41, 40, 12},
    {IDC_PROG_PAGED, Kind::CheckBox, TrLater("Paged mode (old decoders)"), 7, 60, 216, 10},
    {IDC_PROG_RESTORE, Kind::CheckBox, TrLater("Switch track power on again afterwards"), 7, 73, 216, 10},
    {IDC_PROG_STATUS, Kind::Label, nullptr, 7, 89, 216, 26},
    {IDC_PROG_READ, Kind::Button, TrLater("Read"), 7, 121, 50, 14},
    {IDC_PROG_WRITE, Kind::Button, TrLater("Write"), 62, 121, 50, 14},
    {IDC_PROG_CANCEL, Kind::Button, TrLater("Cancel"), 117, 121, 50, 14},
    {IDC_PROG_CLOSE, Kind::Button, TrLater("Close"), 173, 121, 50, 14},
};

const ProgrammingShortcut kShortcuts[] = {
    {TrLater("Any CV"), 0, false},
    {TrLater("Short address (CV1)"), 1, false},
    {TrLater("Long address (CV17/18, CV29 bit 5)"), 17, true},
    {TrLater("Acceleration (CV3)"), 3, false},
    {TrLater("Braking (CV4)"), 4, false},
    {TrLater("Maximum speed (CV5)"), 5, false},
    {TrLater("Configuration (CV29)"), 29, false},
    {TrLater("Maker; writing: factory reset (CV8)"), 8, false},
};

// What the CV box shows for the long address, which is no one CV.
constexpr const char* kLongAddressCvs = "17/18";

// A whole number of at most five plain digits within lo..hi; nothing
// otherwise (a sign, a space, a letter, an empty text).
std::optional<int> Number(std::string_view text, int lo, int hi) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

}  // namespace

const ProgrammingWindowFrame kProgrammingWindow = {TrLater("Program decoder"), 230, 142};

std::span<const ProgrammingControlSpec> ProgrammingControls() { return kControls; }
std::span<const ProgrammingShortcut> ProgrammingShortcuts() { return kShortcuts; }

ProgrammingMenuItem ProgrammingMenu(const StationLine& line) {
  if (line.Running()) return {Tr("Program decoder\u2026"), true};
  if (line.Chosen().mode == LineMode::P50X)
    return {Tr("Program decoder\u2026 (after Start / Initialize in P50X)"), false};
  return {Tr("Program decoder\u2026 (P50X only)"), false};
}

ProgrammingWindow::ProgrammingWindow(P50xProgrammer& programmer, Railway& railway, ProgrammingView& view)
    : programmer_(programmer), railway_(railway), view_(view) {
  programmer_.SetReported([this](const ProgrammerReport& report) { Reported(report); });
}

ProgrammingWindow::~ProgrammingWindow() { programmer_.SetReported(nullptr); }

const ProgrammingShortcut& ProgrammingWindow::Shortcut() {
  const int index = view_.Selected(IDC_PROG_WHAT);
  const auto shortcuts = ProgrammingShortcuts();
  return index >= 0 && std::size_t(index) < shortcuts.size() ? shortcuts[std::size_t(index)] : shortcuts[0];
}

void ProgrammingWindow::Opened(int address) {
  address_ = address;
  ShowMainOption();
  if (!shown_) {
    shown_ = true;
    view_.SetChecked(IDC_PROG_TRACK, true);
    view_.SetChecked(IDC_PROG_MAIN, false);
    view_.Select(IDC_PROG_WHAT, 0);
    view_.SetText(IDC_PROG_CV, "1");
    view_.SetText(IDC_PROG_VALUE, "");
    view_.SetText(IDC_PROG_STATUS, Tr("Put the locomotive on the programming track, or choose on the main."));
  }
  ShowEnabled();
}

void ProgrammingWindow::ShowMainOption() {
  view_.SetText(IDC_PROG_MAIN, Fill(Tr("On the main (locomotive %1)"), {std::to_string(address_)}));
}

void ProgrammingWindow::ShowEnabled() {
  const bool idle = !running_;
  const bool track = view_.IsChecked(IDC_PROG_TRACK);
  const bool longAddress = Shortcut().longAddress;
  view_.SetEnabled(IDC_PROG_TRACK, idle);
  view_.SetEnabled(IDC_PROG_MAIN, idle);
  view_.SetEnabled(IDC_PROG_WHAT, idle);
  view_.SetEnabled(IDC_PROG_CV, idle && !longAddress);
  view_.SetEnabled(IDC_PROG_VALUE, idle);
  view_.SetEnabled(IDC_PROG_PAGED, idle && track && !longAddress);
  view_.SetEnabled(IDC_PROG_RESTORE, track);
  view_.SetEnabled(IDC_PROG_READ, idle && track);
  view_.SetEnabled(IDC_PROG_WRITE, idle);
  view_.SetEnabled(IDC_PROG_CANCEL, running_ && track);
}

void ProgrammingWindow::ShortcutChosen() {
  const ProgrammingShortcut& shortcut = Shortcut();
  if (shortcut.longAddress) view_.SetText(IDC_PROG_CV, kLongAddressCvs);
  else if (shortcut.cv > 0) view_.SetText(IDC_PROG_CV, std::to_string(shortcut.cv));
  else if (view_.Text(IDC_PROG_CV) == kLongAddressCvs) view_.SetText(IDC_PROG_CV, "");
  ShowEnabled();
}

void ProgrammingWindow::Clicked(int id) {
  switch (id) {
    case IDC_PROG_READ:
      Start(false);
      return;
    case IDC_PROG_WRITE:
      Start(true);
      return;
    case IDC_PROG_CANCEL:
      programmer_.Cancel();
      return;
    case IDC_PROG_CLOSE:
      Closing();
      return;
    case IDC_PROG_MAIN:
      // Off the programming track: it goes off, and track power is told.
      if (programmer_.TrackOn()) programmer_.EndTrack(view_.IsChecked(IDC_PROG_RESTORE));
      ShowEnabled();
      return;
    case IDC_PROG_TRACK:
      ShowEnabled();
      return;
    default:
      return;
  }
}

void ProgrammingWindow::Closing() {
  view_.Hide();
  programmer_.EndTrack(view_.IsChecked(IDC_PROG_RESTORE));
}

std::variant<ProgrammingTask, std::string> ProgrammingWindow::TaskOf(bool write) {
  ProgrammingTask task;
  const bool main = view_.IsChecked(IDC_PROG_MAIN);
  const bool longAddress = Shortcut().longAddress;
  if (main && !write) return std::string(Tr("A decoder on the main cannot be read: use the programming track."));
  if (main && longAddress) return std::string(Tr("The long address is written on the programming track."));
  if (!longAddress) {
    const std::optional<int> cv = Number(view_.Text(IDC_PROG_CV), 1, p50x::kMaxCv);
    if (!cv) return std::string(Tr("Type a CV from 1 to 1024."));
    task.cv = *cv;
  }
  if (write) {
    const std::optional<int> value = longAddress ? Number(view_.Text(IDC_PROG_VALUE), 1, p50x::kMaxLongAddress)
                                                 : Number(view_.Text(IDC_PROG_VALUE), 0, 255);
    if (!value)
      return std::string(longAddress ? Tr("Type a long address from 1 to 10239.") : Tr("Type a value from 0 to 255."));
    task.value = *value;
  }
  const bool paged = view_.IsChecked(IDC_PROG_PAGED);
  using K = ProgrammingTask::Kind;
  if (main) {
    task.kind = K::kMainWrite;
    task.address = address_;
    if (address_ < 1 || address_ > p50x::kMaxLocoAddress) return std::string(Tr("The panel's address cannot be programmed."));
  } else if (longAddress) {
    task.kind = write ? K::kWriteLongAddress : K::kReadLongAddress;
  } else if (paged) {
    task.kind = write ? K::kPagedWrite : K::kPagedRead;
  } else {
    task.kind = write ? K::kWrite : K::kRead;
  }
  return task;
}

std::optional<std::string> ProgrammingWindow::WriteQuestion(const ProgrammingTask& task) {
  using K = ProgrammingTask::Kind;
  if (!task.Writes()) return std::nullopt;
  const std::string value = std::to_string(task.value);
  if (task.kind == K::kWriteLongAddress)
    return Fill(Tr("Writing the long address sets CV17, CV18 and bit 5 of CV29: the locomotive then answers to "
                   "address %1 only. Write it?"),
                {value});
  switch (task.cv) {
    case 1:
      return Fill(Tr("Writing CV 1 gives the decoder a new short address: the locomotive then answers to address "
                     "%1 only (while CV29 chooses the short address). Write it?"),
                  {value});
    case 17:
    case 18:
      return Fill(Tr("Writing CV %1 changes the decoder's long address: the locomotive may no longer answer to the "
                     "address it has now. Write it?"),
                  {std::to_string(task.cv)});
    case 29:
      return Tr("Writing CV 29 changes the decoder's configuration, among it whether it answers to its short or its "
                "long address: the locomotive may no longer answer to the address it has now. Write it?");
    case 8:
      return Tr("Writing CV 8 resets most decoders to their factory settings: every CV set so far is lost, and the "
                "address goes back to 3. Write it?");
    default:
      return std::nullopt;
  }
}

void ProgrammingWindow::Start(bool write) {
  if (running_) return;
  const auto made = TaskOf(write);
  if (const std::string* why = std::get_if<std::string>(&made)) {
    view_.SetText(IDC_PROG_STATUS, *why);
    return;
  }
  const ProgrammingTask& task = std::get<ProgrammingTask>(made);
  if (const auto question = WriteQuestion(task); question && !view_.Confirm(*question)) {
    view_.SetText(IDC_PROG_STATUS, Tr("Nothing was written."));
    return;
  }
  running_ = true;
  ShowEnabled();
  view_.SetText(IDC_PROG_STATUS, Fill(Tr("Sending: %1..."), {DescribeTask(task)}));
  programmer_.Begin(task);
}

void ProgrammingWindow::Reported(const ProgrammerReport& report) {
  view_.SetText(IDC_PROG_STATUS, report.text);
  switch (report.what) {
    case ProgrammerReport::What::kRunning:
      return;
    case ProgrammerReport::What::kDone:
      if (report.value) view_.SetText(IDC_PROG_VALUE, std::to_string(*report.value));
      break;
    case ProgrammerReport::What::kTrackOff:
      if (report.powerLeftOff) {
        view_.ConfirmLater(Tr("Track power was on before programming and is off now. Switch it on again?"),
                           [this](bool yes) {
                             if (!yes) return;
                             railway_.SetPower(true);
                             view_.SetText(IDC_PROG_STATUS, Tr("The programming track is off; track power is switched on again."));
                           });
      }
      return;
    default:
      break;
  }
  running_ = false;
  ShowEnabled();
}

}  // namespace ferrox
