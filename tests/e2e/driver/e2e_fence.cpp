// e2e_fence.dll: loaded by e2e_driver.exe into the panel's thread as a
// WH_GETMESSAGE hook. When that thread takes the release of F24 from its
// queue, the hook signals the driver's event "ferrox-e2e-fence" and turns
// the key into WM_NULL, so that the panel never sees it. Since the thread
// takes its input in order, every input event sent before that key has then
// been taken too.

#include <windows.h>

namespace {

constexpr char kFenceEvent[] = "ferrox-e2e-fence";

HANDLE FenceEvent() {
  static HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, kFenceEvent);
  return event;
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK FenceGetMsgProc(int code, WPARAM removed,
                                                                  LPARAM lParam) {
  if (code == HC_ACTION && lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    bool f24 = (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam == VK_F24;
    if (f24) {
      if (removed == PM_REMOVE && msg->message == WM_KEYUP && FenceEvent()) SetEvent(FenceEvent());
      msg->message = WM_NULL;
    }
  }
  return CallNextHookEx(nullptr, code, removed, lParam);
}
