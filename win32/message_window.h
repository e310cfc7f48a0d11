#pragma once

#include <windows.h>

namespace ferrox {

// A message-only window of the class `className`, which is registered with
// `procedure` on first use: where a frame's posted calls and its sockets'
// events are delivered, on the thread that makes it. Null when the system
// refuses.
inline HWND MakeMessageWindow(const char* className, WNDPROC procedure) {
  HINSTANCE module = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = module;
  windowClass.lpszClassName = className;
  RegisterClassA(&windowClass);  // fails harmlessly when already registered
  return CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
}

}  // namespace ferrox
