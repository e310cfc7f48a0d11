// e2e_fence.dll: loaded by e2e_driver.exe into the panel's thread as a
// WH_GETMESSAGE hook. It does two things there.
//
// The fence: when that thread takes the release of F24 from its queue, the
// hook signals the driver's event "ferrox-e2e-fence" and turns the key into
// WM_NULL, so that the panel never sees it. Since the thread takes its input
// in order, every input event sent before that key has then been taken too.
//
// Reports from inside the program: fonts, icons and the like are handles of
// the panel's process, which another process cannot read. The driver posts
// the registered message "ferrox-e2e-report" to the panel's thread (kind in
// wParam, the window asked about in lParam); the hook writes the answer, one
// line, into the driver's shared memory "ferrox-e2e-report" and signals
// "ferrox-e2e-report-done". A message box's own loop takes posted messages
// too, so a box can be asked about while it is up.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/e2e/line_protocol.h"

namespace {

constexpr char kFenceEvent[] = "ferrox-e2e-fence";
constexpr char kReportMemory[] = "ferrox-e2e-report";
constexpr char kReportDone[] = "ferrox-e2e-report-done";
constexpr size_t kReportSize = 1 << 16;

// Kinds of report, as the driver numbers them in wParam.
constexpr WPARAM kReportFonts = 1;
constexpr WPARAM kReportIcons = 2;
constexpr WPARAM kReportBoxIcon = 3;

HANDLE FenceEvent() {
  static HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, kFenceEvent);
  return event;
}

UINT ReportMessage() {
  static UINT message = RegisterWindowMessageA(kReportMemory);
  return message;
}

std::string Num(long long v) { return std::to_string(v); }

// "face,height,weight" of the font a control draws with; "none" when it has
// been given none (it then draws with the System font).
std::string FontOf(HWND control) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  LOGFONTA logfont = {};
  if (!font || !GetObjectA(font, sizeof logfont, &logfont)) return "none";
  return ferrox::e2e::Escape(logfont.lfFaceName) + "," + Num(logfont.lfHeight) + "," +
         Num(logfont.lfWeight);
}

BOOL CALLBACK AddChildFont(HWND child, LPARAM out) {
  auto& report = *reinterpret_cast<std::string*>(out);
  ferrox::e2e::AddWord(report, Num(GetDlgCtrlID(child)) + "=" + FontOf(child));
  return TRUE;
}

// "<id>=<font>" for each child of the panel.
std::string Fonts(HWND panel) {
  std::string report;
  EnumChildWindows(panel, AddChildFont, reinterpret_cast<LPARAM>(&report));
  return report;
}

// "WxH" of an icon's picture, or "none".
std::string IconSize(HICON icon) {
  ICONINFO info = {};
  if (!icon || !GetIconInfo(icon, &info)) return "none";
  BITMAP bitmap = {};
  HBITMAP picture = info.hbmColor ? info.hbmColor : info.hbmMask;
  GetObjectA(picture, sizeof bitmap, &bitmap);
  // A monochrome icon keeps its mask and picture in one bitmap of twice
  // the height.
  const LONG height = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return Num(bitmap.bmWidth) + "x" + Num(height);
}

std::string Icons(HWND panel) {
  auto icon = [&](WPARAM kind) {
    return reinterpret_cast<HICON>(SendMessageA(panel, WM_GETICON, kind, 0));
  };
  return "big=" + IconSize(icon(ICON_BIG)) + " small=" + IconSize(icon(ICON_SMALL));
}

// The system icon a message box shows, by name: the box's icon is a static
// control with SS_ICON holding one of the shared system icons.
std::string BoxIcon(HWND box) {
  static const struct {
    const char* name;
    LPCSTR id;
  } kSystemIcons[] = {{"question", IDI_QUESTION},
                      {"warning", IDI_WARNING},
                      {"error", IDI_ERROR},
                      {"information", IDI_INFORMATION}};
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[32] = {};
    GetClassNameA(c, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") != 0 || (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
      continue;
    if (!IsWindowVisible(c)) continue;
    HICON shown = reinterpret_cast<HICON>(SendMessageA(c, STM_GETICON, 0, 0));
    if (!shown) continue;
    for (const auto& icon : kSystemIcons)
      if (shown == LoadIconA(nullptr, icon.id)) return icon.name;
    return "other";
  }
  return "none";
}

void Report(WPARAM kind, HWND about) {
  std::string answer;
  if (!IsWindow(about)) answer = "err no such window";
  else if (kind == kReportFonts) answer = Fonts(about);
  else if (kind == kReportIcons) answer = Icons(about);
  else if (kind == kReportBoxIcon) answer = "icon=" + BoxIcon(about);
  else answer = "err unknown report " + Num(static_cast<long long>(kind));

  HANDLE memory = OpenFileMappingA(FILE_MAP_WRITE, FALSE, kReportMemory);
  HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, kReportDone);
  if (memory && done) {
    if (char* out = static_cast<char*>(MapViewOfFile(memory, FILE_MAP_WRITE, 0, 0, kReportSize))) {
      lstrcpynA(out, answer.c_str(), static_cast<int>(kReportSize));
      UnmapViewOfFile(out);
      SetEvent(done);
    }
  }
  if (memory) CloseHandle(memory);
  if (done) CloseHandle(done);
}

}  // namespace

extern "C" LRESULT CALLBACK FenceGetMsgProc(int code, WPARAM removed, LPARAM lParam) {
  if (code == HC_ACTION && lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    bool f24 = (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam == VK_F24;
    if (f24) {
      if (removed == PM_REMOVE && msg->message == WM_KEYUP && FenceEvent()) SetEvent(FenceEvent());
      msg->message = WM_NULL;
    } else if (msg->message == ReportMessage() && msg->hwnd == nullptr) {
      if (removed == PM_REMOVE) Report(msg->wParam, reinterpret_cast<HWND>(msg->lParam));
      msg->message = WM_NULL;
    }
  }
  return CallNextHookEx(nullptr, code, removed, lParam);
}
