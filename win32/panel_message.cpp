#include "win32/panel_message.h"

#include <windows.h>

#include "win32/wide_text.h"

namespace ferrox {

int ShowPanelMessage(const PanelMessage& message) {
  return MessageBoxW(nullptr, WideText(message.text).c_str(), WideText(message.caption).c_str(), message.style);
}

void PanelSerialPlatform::ShowPortFailure() {
  Win32SerialPlatform::ShowPortFailure();
  ShowPanelMessage(Translated(kPortFailureMessage));
}

}  // namespace ferrox
