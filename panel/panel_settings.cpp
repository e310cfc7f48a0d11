#include "panel/panel_settings.h"

#include "panel/control_ids.h"
#include "panel/layout.h"

namespace ferrox {
namespace {

constexpr int kPortOptions[] = {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4};

// The option whose port is `name`, or 0.
int PortOptionOf(const std::string& name) {
  for (int id : kPortOptions)
    if (name == PortNameOf(id)) return id;
  return 0;
}

// 1 to 99 as written by SettingsToStore, else 0.
int16_t AddressOf(const std::string& text) {
  if (text.empty() || text.size() > 2 || text[0] == '0') return 0;
  int16_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = int16_t(value * 10 + (c - '0'));
  }
  return value;
}

}  // namespace

LocoState StartState(const StoredSettings& stored) {
  const std::string port = PortOptionOf(stored.port) ? stored.port : PortNameOf(IDC_COM1);
  const int16_t address = AddressOf(stored.address);
  return LocoState(port, address ? address : LocoState::kMinAddress);
}

LineChoice StartLineChoice(const StoredSettings& stored, std::optional<LineMode> commandLineMode,
                           std::optional<uint32_t> commandLineBaud) {
  LineChoice choice;
  if (!commandLineMode) commandLineMode = ParseLineMode(stored.protocol);
  if (!commandLineBaud) commandLineBaud = ParseBaudRate(stored.baud);
  if (commandLineMode) choice.mode = *commandLineMode;
  if (commandLineBaud) choice.baud = *commandLineBaud;
  return choice;
}

StoredSettings SettingsToStore(const LocoState& state, const LineChoice& line) {
  return {state.PortName(), std::to_string(state.Address()), LineModeWord(line.mode), std::to_string(line.baud)};
}

int StartPortOption(const LocoState& state) {
  const int id = PortOptionOf(state.PortName());
  return id ? id : IDC_COM1;
}

std::string StartAddressText(const LocoState& state) { return std::to_string(state.Address()); }

}  // namespace ferrox
