#pragma once

#include <cstddef>
#include <string>

#include "station/line/station_line.h"
#include "station/railway/loco_state.h"

namespace ferrox {

// The port and decoder address that each program keeps between runs, per
// user, as two texts in its own store: the native panel in its QSettings
// file, ferrox.exe under HKEY_CURRENT_USER\Software\Ferrox. The programs only
// read and write the texts; what they mean is decided here. The speed step
// and the function boxes are not kept: the locomotive's real state is
// unknown when a run starts.
inline constexpr char kSettingsPortName[] = "Port";
inline constexpr char kSettingsAddressName[] = "Address";
// Both programs also keep the line's command set and baud rate.
inline constexpr char kSettingsProtocolName[] = "Protocol";
inline constexpr char kSettingsBaudName[] = "Baud";

// The four texts as a store holds them. A value that is missing, of the wrong
// type or too long reads as "".
struct StoredSettings {
  std::string port;     // "COM1" to "COM4"
  std::string address;  // "1" to "99"
  std::string protocol{};  // "p50" or "p50x"
  std::string baud{};      // "2400" to "38400"
};

// The longest text that a program reads from its store; a longer value
// reads as "" (every good text is far shorter).
inline constexpr size_t kMaxStoredTextLength = 15;

// The state a run starts with: the stored port if it is exactly "COM1" to
// "COM4", else COM1; the stored address if it is 1 to 99 in plain decimal
// (no sign, space or leading zero), else 1. Each value falls back on its
// own. Nothing is sent.
LocoState StartState(const StoredSettings& stored);

// The command set and rate a run starts with: each from the command line
// when given there, else the stored one if it is exactly a word ParseLineMode
// or ParseBaudRate takes, else P50 and 2400 baud. Each falls back on its
// own.
LineChoice StartLineChoice(const StoredSettings& stored, std::optional<LineMode> commandLineMode = std::nullopt,
                           std::optional<uint32_t> commandLineBaud = std::nullopt);

// What a program stores when it ends: the state's port and address, and the
// line's chosen command set and rate.
StoredSettings SettingsToStore(const LocoState& state, const LineChoice& line = {});

// The port option selected when the panel opens: the one of the state's
// port (IDC_COM1 to IDC_COM4).
int StartPortOption(const LocoState& state);

// The address display's text when the panel opens: the plain number, "7".
// (An address press writes AddressText, with a leading space.)
std::string StartAddressText(const LocoState& state);

}  // namespace ferrox
