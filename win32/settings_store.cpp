#include "win32/settings_store.h"

#include <windows.h>

#include <string>

namespace ferrox {
namespace {

constexpr wchar_t kKey[] = L"Software\\Ferrox";

// The texts are ASCII; any other character stands as '?' and so makes the
// text one that the core refuses.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
std::wstring Wide(const char* text) { return Wide(std::string(text)); }

std::string Narrow(const wchar_t* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) out += text[i] > 0 && text[i] < 0x80 ? char(text[i]) : '?';
  return out;
}

std::string ReadText(HKEY key, const char* name) {
  // Room for one character more than a good text and the terminating zero:
  // a longer value fails with ERROR_MORE_DATA or is found too long below.
  wchar_t buffer[kMaxStoredTextLength + 2] = {};
  DWORD type = 0;
  DWORD bytes = sizeof buffer;
  if (RegQueryValueExW(key, Wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                       &bytes) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  // The value may or may not end with a zero; it ends at the first one.
  size_t length = 0;
  while (length < bytes / sizeof(wchar_t) && buffer[length] != L'\0') ++length;
  return length <= kMaxStoredTextLength ? Narrow(buffer, length) : std::string();
}

void WriteText(HKEY key, const char* name, const std::string& text) {
  const std::wstring value = Wide(text);
  RegSetValueExW(key, Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 DWORD((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

StoredSettings ReadStoredSettings() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  StoredSettings stored = {ReadText(key, kSettingsPortName), ReadText(key, kSettingsAddressName),
                           ReadText(key, kSettingsProtocolName), ReadText(key, kSettingsBaudName)};
  RegCloseKey(key);
  return stored;
}

void WriteStoredSettings(const StoredSettings& settings) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  WriteText(key, kSettingsPortName, settings.port);
  WriteText(key, kSettingsAddressName, settings.address);
  WriteText(key, kSettingsProtocolName, settings.protocol);
  WriteText(key, kSettingsBaudName, settings.baud);
  RegCloseKey(key);
}

}  // namespace ferrox
