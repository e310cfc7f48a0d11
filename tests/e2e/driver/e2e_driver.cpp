// e2e_driver.exe: drives the panel of ferrox.exe as a user would, from inside
// the same Wine session. It reads one command per line on stdin and answers
// each with one line on stdout: "ok ..." or "err <reason>". Input is real:
// SendInput moves the mouse, presses the buttons and the keys; state is read
// back with the controls' own messages. The commands are listed in Dispatch
// at the bottom; tests/e2e/README.md tells how the driver keeps in step with
// the panel.
//
// Texts in answers are escaped so that every field is one token: bytes below
// 0x21, above 0x7E and '%' are written as %XX.

#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "panel/control_ids.h"
#include "panel/programming_window.h"
#include "tests/e2e/line_protocol.h"
#include "win32/wide_text.h"

namespace {

using namespace ferrox;
using ferrox::e2e::AddWord;
using ferrox::e2e::Escape;
using ferrox::e2e::RestOf;
using ferrox::e2e::SplitWords;

// The panel's title in each language the program speaks.
constexpr const wchar_t* kPanelTitles[] = {L"Ferrox v.1.0b for the Intellibox", L"Ferrox v.1.0b f\u00fcr die Intellibox"};
constexpr int kSliderId = IDC_SPEED_SLIDER;
constexpr int kCheckIds[] = {IDC_F1, IDC_F2, IDC_F3, IDC_F4, IDC_FUNCTION};
constexpr int kPortIds[] = {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4};
constexpr int kSpeedBoxId = IDC_SPEED_VALUE;
constexpr int kAddressId = IDC_ADDRESS;

HWND g_panel = nullptr;
HANDLE g_fenceEvent = nullptr;
HHOOK g_fenceHook = nullptr;
POINT g_lastClick = {-1000, -1000};
DWORD g_lastClickTime = 0;

// ---------------------------------------------------------------- answers

std::string Hex(unsigned long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", v);
  return buf;
}

std::string Num(long long v) { return std::to_string(v); }

std::string RectText(const RECT& r) {
  return Num(r.left) + "," + Num(r.top) + "," + Num(r.right) + "," + Num(r.bottom);
}

struct Failure {
  std::string reason;
};

[[noreturn]] void Fail(const std::string& reason) { throw Failure{reason}; }

// ---------------------------------------------------------------- windows

HWND Panel() {
  if (!g_panel || !IsWindow(g_panel)) Fail("no panel (use: panel <ms>)");
  return g_panel;
}

DWORD PanelThread() { return GetWindowThreadProcessId(Panel(), nullptr); }

BOOL CALLBACK FindProgrammingWindow(HWND h, LPARAM param) {
  if (!IsWindowVisible(h) || !GetDlgItem(h, IDC_PROG_TRACK) || !GetDlgItem(h, IDC_PROG_STATUS)) return TRUE;
  *reinterpret_cast<HWND*>(param) = h;
  return FALSE;
}

// The panel's Program decoder window while it is shown: the top-level
// window of the panel's thread that holds its controls. Null otherwise.
HWND ShownProgrammingWindow() {
  HWND found = nullptr;
  EnumThreadWindows(PanelThread(), FindProgrammingWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// A control of the panel, or else of the Program decoder window while it
// is shown.
HWND Control(int id) {
  HWND h = GetDlgItem(Panel(), id);
  if (!h) {
    if (HWND programming = ShownProgrammingWindow()) h = GetDlgItem(programming, id);
  }
  if (!h) Fail("no control " + Num(id));
  return h;
}

// The window whose control `h` is: the panel or the Program decoder window.
HWND WindowOf(HWND h) { return GetAncestor(h, GA_PARENT); }

std::string ReadText(HWND h) {
  // WM_GETTEXT works across processes for every class, also for an edit box,
  // where GetWindowTextW would not ask the control. Wide, and so in UTF-8
  // whatever the ANSI code page of the system's language.
  LRESULT len = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
  std::vector<wchar_t> buf(static_cast<size_t>(len) + 2);
  LRESULT got = SendMessageW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  return ferrox::Utf8Text(std::wstring_view(buf.data(), static_cast<size_t>(got)));
}

std::string ClassOf(HWND h) {
  char buf[256] = {};
  GetClassNameA(h, buf, sizeof buf);
  return buf;
}

HWND FocusOfPanelThread() {
  GUITHREADINFO gti = {};
  gti.cbSize = sizeof gti;
  if (!GetGUIThreadInfo(PanelThread(), &gti)) return nullptr;
  return gti.hwndFocus;
}

// Waits until `done` holds, polling; false on timeout.
template <typename F>
bool WaitFor(DWORD timeoutMs, F done) {
  DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(5);
  }
}

struct BoxSearch {
  std::string caption;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectBox(HWND h, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  // The Program decoder window is a dialog too, and its boxes have its title.
  if (h == g_panel || !IsWindowVisible(h) || GetDlgItem(h, IDC_PROG_TRACK)) return TRUE;
  char cls[64] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (std::strcmp(cls, "#32770") == 0 && search->caption == ferrox::WindowTextUtf8(h)) search->found.push_back(h);
  return TRUE;
}

std::vector<HWND> FindBoxes(const std::string& caption) {
  BoxSearch search{caption, {}};
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Dialog units of the panel font, 8-point "MS Sans Serif". MapDialogRect
// reads the dialog's font data inside the dialog's own process, so it cannot
// be asked about the panel from here; a hidden dialog of this process with
// the same template font answers for it. Wine makes windows only in a
// process with a display, so these questions go to a driver started with
// one (the input driver runs without).
INT_PTR CALLBACK ProbeProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

HWND ProbeDialog() {
  static HWND probe = [] {
    alignas(4) WORD t[64] = {};
    auto* dlg = reinterpret_cast<DLGTEMPLATE*>(t);
    dlg->style = WS_POPUP | DS_SETFONT;
    dlg->cx = 100;
    dlg->cy = 100;
    WORD* w = t + sizeof(DLGTEMPLATE) / sizeof(WORD);
    *w++ = 0;  // no menu
    *w++ = 0;  // the system's dialog class
    *w++ = 0;  // no title
    *w++ = 8;  // points
    for (const char* f = "MS Sans Serif"; *f; ++f) *w++ = static_cast<WORD>(*f);
    *w++ = 0;
    return CreateDialogIndirectParamA(GetModuleHandleA(nullptr), dlg, nullptr, ProbeProc, 0);
  }();
  if (!probe) Fail("cannot make the probe dialog (it needs a driver started with the display)");
  return probe;
}

void MapUnits(RECT& r) {
  if (!MapDialogRect(ProbeDialog(), &r)) Fail("MapDialogRect failed");
}

// ---------------------------------------------------------------- input

void Send(std::vector<INPUT>& inputs) {
  if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size())
    Fail("SendInput refused the input");
}

INPUT MouseInput(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.dwFlags = flags;
  return in;
}

// Moves the pointer to a screen pixel. Absolute input is given in 1/65536
// of the screen; aiming at the middle of the pixel lands on it whether the
// system rounds or truncates, and the position is checked afterwards.
void MoveTo(POINT p) {
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) Fail("point off screen");
  LONG nx = static_cast<LONG>((static_cast<long long>(2 * p.x + 1) * 65536) / (2 * w));
  LONG ny = static_cast<LONG>((static_cast<long long>(2 * p.y + 1) * 65536) / (2 * h));
  std::vector<INPUT> in = {MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, nx, ny)};
  Send(in);
  POINT now = {};
  if (!WaitFor(2000, [&] { return GetCursorPos(&now) && now.x == p.x && now.y == p.y; }))
    Fail("pointer at " + Num(now.x) + "," + Num(now.y) + " instead of " + Num(p.x) + "," +
         Num(p.y));
}

void Button(DWORD flags) {
  std::vector<INPUT> in = {MouseInput(flags)};
  Send(in);
}

// A point inside `screenRect` near its centre, but never within the
// double-click distance of the previous click unless that click is older than
// the double-click time: two quick clicks on one control stay two clicks.
POINT ClickPoint(const RECT& r) {
  POINT c = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  int cx = GetSystemMetrics(SM_CXDOUBLECLK), cy = GetSystemMetrics(SM_CYDOUBLECLK);
  bool recent = GetTickCount() - g_lastClickTime <= GetDoubleClickTime() + 50;
  if (!recent) return c;
  for (int dx : {0, cx / 2 + 2, -(cx / 2 + 2), cx + 2, -(cx + 2)}) {
    POINT p = {c.x + dx, c.y};
    if (p.x <= r.left || p.x >= r.right - 1) continue;
    if (std::abs(p.x - g_lastClick.x) > cx / 2 || std::abs(p.y - g_lastClick.y) > cy / 2) return p;
  }
  Sleep(GetDoubleClickTime() + 50);
  return c;
}

void ClickAt(POINT p) {
  MoveTo(p);
  Button(MOUSEEVENTF_LEFTDOWN);
  Button(MOUSEEVENTF_LEFTUP);
  g_lastClick = p;
  g_lastClickTime = GetTickCount();
}

RECT ScreenRect(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return r;
}

// Key names for the "key" command.
struct KeyName {
  const char* name;
  WORD vk;
  bool extended;
};
constexpr KeyName kKeys[] = {
    {"tab", VK_TAB, false},     {"enter", VK_RETURN, false}, {"esc", VK_ESCAPE, false},
    {"space", VK_SPACE, false}, {"back", VK_BACK, false},    {"f4", VK_F4, false},
    {"left", VK_LEFT, true},    {"right", VK_RIGHT, true},   {"up", VK_UP, true},
    {"down", VK_DOWN, true},    {"home", VK_HOME, true},     {"end", VK_END, true},
    {"pgup", VK_PRIOR, true},   {"pgdn", VK_NEXT, true},     {"f10", VK_F10, false},
    {"apps", VK_APPS, true},
};

INPUT KeyInput(WORD vk, bool extended, bool up) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
  return in;
}

// Presses one key given as "name" or "mod+...+name" (mods: shift, ctrl, alt).
void PressKey(const std::string& chord) {
  std::vector<WORD> mods;
  std::string rest = chord;
  for (size_t plus; (plus = rest.find('+')) != std::string::npos; rest = rest.substr(plus + 1)) {
    std::string mod = rest.substr(0, plus);
    if (mod == "shift") mods.push_back(VK_SHIFT);
    else if (mod == "ctrl") mods.push_back(VK_CONTROL);
    else if (mod == "alt") mods.push_back(VK_MENU);
    else Fail("unknown modifier " + mod);
  }
  const KeyName* key = nullptr;
  for (const KeyName& k : kKeys)
    if (rest == k.name) key = &k;
  if (!key) Fail("unknown key " + rest);
  std::vector<INPUT> in;
  for (WORD m : mods) in.push_back(KeyInput(m, false, false));
  in.push_back(KeyInput(key->vk, key->extended, false));
  in.push_back(KeyInput(key->vk, key->extended, true));
  for (auto m = mods.rbegin(); m != mods.rend(); ++m) in.push_back(KeyInput(*m, false, true));
  Send(in);
}

// Types printable ASCII characters as the key presses that make them.
void TypeText(const std::string& text) {
  for (char c : text) {
    SHORT scan = VkKeyScanA(c);
    if (scan == -1) Fail(std::string("no key types ") + c);
    WORD vk = LOBYTE(scan);
    bool shift = HIBYTE(scan) & 1;
    std::vector<INPUT> in;
    if (shift) in.push_back(KeyInput(VK_SHIFT, false, false));
    in.push_back(KeyInput(vk, false, false));
    in.push_back(KeyInput(vk, false, true));
    if (shift) in.push_back(KeyInput(VK_SHIFT, false, true));
    Send(in);
  }
}

// Key presses reach the foreground thread only. After a task-modal message
// box has closed, Wine without a window manager leaves no window active
// (Windows would re-activate the panel), so the panel is brought forward
// first. A message box of the panel's thread in front is left there.
void EnsureForeground() {
  HWND panel = Panel();
  HWND front = GetForegroundWindow();
  if (front && GetWindowThreadProcessId(front, nullptr) == PanelThread()) return;
  SetForegroundWindow(panel);
  if (!WaitFor(2000, [&] { return GetForegroundWindow() == panel; }))
    Fail("the panel does not become the foreground window");
}

// Hooks e2e_fence.dll, which lies beside this program, into the panel's
// thread (see Fence).
void InstallFence(DWORD panelThread) {
  if (g_fenceHook) UnhookWindowsHookEx(g_fenceHook);
  if (!g_fenceEvent) g_fenceEvent = CreateEventA(nullptr, TRUE, FALSE, "ferrox-e2e-fence");
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string dll = path;
  dll = dll.substr(0, dll.find_last_of("\\/") + 1) + "e2e_fence.dll";
  HMODULE module = LoadLibraryA(dll.c_str());
  if (!module) Fail("cannot load " + Escape(dll));
  auto proc = reinterpret_cast<HOOKPROC>(
      reinterpret_cast<void*>(GetProcAddress(module, "FenceGetMsgProc")));
  if (!proc || !g_fenceEvent) Fail("e2e_fence.dll is not usable");
  g_fenceHook = SetWindowsHookExA(WH_GETMESSAGE, proc, module, panelThread);
  if (!g_fenceHook) Fail("cannot hook the panel's thread");
}

// Returns once the panel's thread has taken and handled every input event
// sent before. Input is queued for the panel and handled later, in order, on
// its one thread. A press of F24 goes in behind it; the hook of
// e2e_fence.dll in the panel's thread signals the fence event when the
// thread takes the key from its queue (and hides the key from the panel).
// A message that the panel handles after that closes the handling of the
// event before. A panel that ends meanwhile needs no more waiting.
void Fence() {
  HWND panel = g_panel;
  if (!panel || !IsWindow(panel)) return;
  if (!g_fenceHook) InstallFence(PanelThread());
  ResetEvent(g_fenceEvent);
  std::vector<INPUT> in = {KeyInput(VK_F24, false, false), KeyInput(VK_F24, false, true)};
  Send(in);
  DWORD start = GetTickCount();
  while (WaitForSingleObject(g_fenceEvent, 20) != WAIT_OBJECT_0) {
    if (!IsWindow(panel)) return;
    if (GetTickCount() - start > 10000) {
      HWND front = GetForegroundWindow();
      char title[128] = {};
      if (front) GetWindowTextA(front, title, sizeof title);
      Fail("the panel did not take the input (in front: " + Escape(title) + ")");
    }
  }
  DWORD_PTR result = 0;
  SendMessageTimeoutA(panel, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
}

// ---------------------------------------------------------------- slider

struct SliderInfo {
  HWND hwnd;
  LONG pos, min, max;
  RECT thumb, channel;  // client pixels of the slider
};

SliderInfo Slider() {
  SliderInfo s = {};
  s.hwnd = Control(kSliderId);
  s.pos = static_cast<LONG>(SendMessageA(s.hwnd, TBM_GETPOS, 0, 0));
  s.min = static_cast<LONG>(SendMessageA(s.hwnd, TBM_GETRANGEMIN, 0, 0));
  s.max = static_cast<LONG>(SendMessageA(s.hwnd, TBM_GETRANGEMAX, 0, 0));
  // TBM_GETTHUMBRECT and TBM_GETCHANNELRECT write a RECT at the address
  // given, in the slider's own process: the system does not carry
  // common-control messages across processes. The rectangles are fetched
  // through a buffer in the panel's process.
  HANDLE process = nullptr;
  DWORD pid = 0;
  GetWindowThreadProcessId(s.hwnd, &pid);
  process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) Fail("cannot open the panel's process");
  void* remote = VirtualAllocEx(process, nullptr, 2 * sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
  if (!remote) {
    CloseHandle(process);
    Fail("cannot allocate in the panel's process");
  }
  auto* remoteRects = static_cast<RECT*>(remote);
  SendMessageA(s.hwnd, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(remoteRects));
  SendMessageA(s.hwnd, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(remoteRects + 1));
  RECT rects[2] = {};
  SIZE_T read = 0;
  BOOL ok = ReadProcessMemory(process, remote, rects, sizeof rects, &read);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  if (!ok || read != sizeof rects) Fail("cannot read the slider's rectangles");
  s.thumb = rects[0];
  s.channel = rects[1];
  return s;
}

POINT ToScreen(HWND h, POINT p) {
  ClientToScreen(h, &p);
  return p;
}

// The x (client pixels of the slider) where the trackbar puts the position
// `pos` while the thumb is dragged: it maps the pointer onto the channel less
// half a thumb at each end and rounds to the nearest position.
int PlaceOf(const SliderInfo& s, LONG pos) {
  int half = (s.thumb.right - s.thumb.left) / 2;
  int width = s.channel.right - s.channel.left - 2 * half - 1;
  LONG range = s.max - s.min;
  if (range <= 0) return s.channel.left + half;
  return s.channel.left + half + static_cast<int>(((pos - s.min) * width + range / 2) / range);
}

// ---------------------------------------------------------------- commands

using Args = std::vector<std::string>;

long ArgNum(const Args& a, size_t i) {
  if (i >= a.size()) Fail("missing argument " + Num(static_cast<long long>(i)));
  char* end = nullptr;
  long v = std::strtol(a[i].c_str(), &end, 0);
  if (*end) Fail("not a number: " + a[i]);
  return v;
}

HWND FindPanel() {
  for (const wchar_t* title : kPanelTitles)
    if (HWND h = FindWindowW(L"#32770", title)) return h;
  return nullptr;
}

std::string CmdPanel(const Args& a) {
  DWORD timeout = static_cast<DWORD>(ArgNum(a, 1));
  HWND h = nullptr;
  if (!WaitFor(timeout, [&] {
        h = FindPanel();
        return h && IsWindowVisible(h);
      }))
    Fail("no visible panel");
  g_panel = h;
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(h, &pid);
  return "hwnd=" + Hex(reinterpret_cast<UINT_PTR>(h)) + " pid=" + Num(pid) + " tid=" + Num(tid);
}

// progwindow <ms>: waits until the panel's Program decoder window is shown
// and in front; answers its title and client size.
std::string CmdProgWindow(const Args& a) {
  DWORD timeout = static_cast<DWORD>(ArgNum(a, 1));
  HWND h = nullptr;
  if (!WaitFor(timeout, [&] { return (h = ShownProgrammingWindow()) && GetForegroundWindow() == h; }))
    Fail(h ? "the Program decoder window is not in front" : "no Program decoder window");
  RECT client;
  GetClientRect(h, &client);
  return "window=" + Hex(reinterpret_cast<UINT_PTR>(h)) + " title=" + Escape(ReadText(h)) +
         " client=" + Num(client.right) + "," + Num(client.bottom);
}

std::string CmdGone(const Args& a) {
  DWORD timeout = static_cast<DWORD>(ArgNum(a, 1));
  HWND h = g_panel;
  if (!WaitFor(timeout, [&] { return !h || !IsWindow(h); })) Fail("the panel is still there");
  return "";
}

std::string CmdOpen(const Args&) {
  HWND h = FindPanel();
  return (h && h == g_panel && IsWindow(h) && IsWindowVisible(h) && IsWindowEnabled(h)) ? "1" : "0";
}

// dpichanged <dpi>: tells the panel, as Windows does when the panel moves to
// a screen of another resolution, that its screen now has `dpi` dots per
// inch; with no suggested frame (the pointer could not cross the process
// boundary), so the panel keeps its place.
std::string CmdDpiChanged(const Args& a) {
  const long dpi = ArgNum(a, 1);
  if (dpi < 48 || dpi > 480) Fail("no screen has " + a[1] + " dots per inch");
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(Panel(), WM_DPICHANGED, MAKEWPARAM(WORD(dpi), WORD(dpi)), 0, SMTO_ABORTIFHUNG, 5000,
                           &result))
    Fail("the panel did not answer WM_DPICHANGED");
  return "";
}

std::string CmdWindow(const Args&) {
  HWND p = Panel();
  RECT client, window;
  GetClientRect(p, &client);
  GetWindowRect(p, &window);
  RECT work = {};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  RECT probe = {0, 0, 4, 8};
  MapUnits(probe);
  POINT origin = ToScreen(p, {0, 0});
  return "style=" + Hex(static_cast<DWORD>(GetWindowLongA(p, GWL_STYLE))) +
         " exstyle=" + Hex(static_cast<DWORD>(GetWindowLongA(p, GWL_EXSTYLE))) +
         " client=" + Num(client.right) + "," + Num(client.bottom) +
         " origin=" + Num(origin.x) + "," + Num(origin.y) + " window=" + RectText(window) +
         " work=" + RectText(work) + " base=" + Num(probe.right) + "," + Num(probe.bottom) +
         " title=" + Escape(ReadText(p));
}

BOOL CALLBACK CollectChild(HWND h, LPARAM param) {
  auto* ids = reinterpret_cast<std::vector<HWND>*>(param);
  if (GetAncestor(h, GA_PARENT) == g_panel) ids->push_back(h);
  return TRUE;
}

std::string CmdChildren(const Args&) {
  Panel();
  std::vector<HWND> kids;
  EnumChildWindows(g_panel, CollectChild, reinterpret_cast<LPARAM>(&kids));
  std::string out;
  for (HWND h : kids) AddWord(out, Num(GetDlgCtrlID(h)));
  return out;
}

// control <id>: in pixels and dialog units of the window that holds it
// (the panel, or the Program decoder window), which `window` names.
std::string CmdControl(const Args& a) {
  HWND h = Control(static_cast<int>(ArgNum(a, 1)));
  HWND p = WindowOf(h);
  RECT r;
  GetWindowRect(h, &r);
  MapWindowPoints(HWND_DESKTOP, p, reinterpret_cast<POINT*>(&r), 2);
  // Back to dialog units of the panel font: 4 horizontal and 8 vertical
  // units make one character cell, whose size in pixels the probe gives.
  RECT cell = {0, 0, 4, 8};
  MapUnits(cell);
  auto ux = [&](LONG px) { return (px * 4 * 2 + cell.right) / (2 * cell.right); };
  auto uy = [&](LONG px) { return (px * 8 * 2 + cell.bottom) / (2 * cell.bottom); };
  std::string units = Num(ux(r.left)) + "," + Num(uy(r.top)) + "," + Num(ux(r.right) - ux(r.left)) +
                      "," + Num(uy(r.bottom) - uy(r.top));
  return "class=" + Escape(ClassOf(h)) +
         " style=" + Hex(static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE))) +
         " exstyle=" + Hex(static_cast<DWORD>(GetWindowLongA(h, GWL_EXSTYLE))) +
         " px=" + RectText(r) + " du=" + units + " window=" + Hex(reinterpret_cast<UINT_PTR>(p)) +
         " enabled=" + Num(IsWindowEnabled(h) ? 1 : 0) + " text=" + Escape(ReadText(h));
}

std::string CmdMap(const Args& a) {
  RECT r = {ArgNum(a, 1), ArgNum(a, 2), ArgNum(a, 1) + ArgNum(a, 3), ArgNum(a, 2) + ArgNum(a, 4)};
  MapUnits(r);
  return RectText(r);
}

std::string CmdText(const Args& a) { return Escape(ReadText(Control(static_cast<int>(ArgNum(a, 1))))); }

std::string CmdCheck(const Args& a) {
  return Num(SendMessageA(Control(static_cast<int>(ArgNum(a, 1))), BM_GETCHECK, 0, 0));
}

std::string SliderText(const SliderInfo& s) {
  return "pos=" + Num(s.pos) + " min=" + Num(s.min) + " max=" + Num(s.max) +
         " page=" + Num(SendMessageA(s.hwnd, TBM_GETPAGESIZE, 0, 0)) +
         " line=" + Num(SendMessageA(s.hwnd, TBM_GETLINESIZE, 0, 0)) +
         " thumb=" + RectText(s.thumb) + " channel=" + RectText(s.channel);
}

std::string CmdSlider(const Args&) { return SliderText(Slider()); }

// Everything the panel shows that the user's actions change, in one answer.
std::string CmdState(const Args&) {
  static const char* const names[] = {"f1", "f2", "f3", "f4", "fn"};
  std::string out;
  for (int i = 0; i < 5; ++i)
    out += std::string(names[i]) + "=" + Num(SendMessageA(Control(kCheckIds[i]), BM_GETCHECK, 0, 0)) + " ";
  out += "com=";
  std::string ports;
  for (int i = 0; i < 4; ++i)
    if (SendMessageA(Control(kPortIds[i]), BM_GETCHECK, 0, 0) == BST_CHECKED)
      AddWord(ports, Num(i + 1), ',');
  out += (ports.empty() ? "0" : ports);
  out += " pos=" + Num(SendMessageA(Control(kSliderId), TBM_GETPOS, 0, 0));
  out += " speed=" + Escape(ReadText(Control(kSpeedBoxId)));
  out += " address=" + Escape(ReadText(Control(kAddressId)));
  return out;
}

std::string CmdFocus(const Args&) {
  HWND f = FocusOfPanelThread();
  if (!f) return "0";
  if (f == g_panel) return "panel";
  const HWND window = GetAncestor(f, GA_PARENT);
  if (window == g_panel || (window && window == ShownProgrammingWindow())) return Num(GetDlgCtrlID(f));
  return "other:" + Escape(ClassOf(f));
}

std::string CmdForeground(const Args&) {
  EnsureForeground();
  return "";
}

std::string CmdClick(const Args& a) {
  HWND h = Control(static_cast<int>(ArgNum(a, 1)));
  EnsureForeground();
  ClickAt(ClickPoint(ScreenRect(h)));
  Fence();
  return "";
}

// clickat <id> <x> <y>: one left click at a point of the control, given in
// the control's own client pixels (beside the slider's thumb, say). A second
// click near the last one within the double-click time waits that time out,
// so that it stays a single click.
POINT PointInControl(const Args& a) {
  HWND h = Control(static_cast<int>(ArgNum(a, 1)));
  RECT client = {};
  GetClientRect(h, &client);
  POINT inside = {ArgNum(a, 2), ArgNum(a, 3)};
  if (!PtInRect(&client, inside)) Fail("point outside the control");
  return ToScreen(h, inside);
}

std::string CmdClickAt(const Args& a) {
  POINT p = PointInControl(a);
  EnsureForeground();
  int cx = GetSystemMetrics(SM_CXDOUBLECLK), cy = GetSystemMetrics(SM_CYDOUBLECLK);
  if (std::abs(p.x - g_lastClick.x) <= cx / 2 && std::abs(p.y - g_lastClick.y) <= cy / 2) {
    DWORD since = GetTickCount() - g_lastClickTime;
    if (since <= GetDoubleClickTime() + 50) Sleep(GetDoubleClickTime() + 50 - since);
  }
  ClickAt(p);
  Fence();
  return "";
}
// pressat <id> <x> <y>: presses the left button at a point of the control
// (its own client pixels) and holds it; release lets it go.
std::string CmdPressAt(const Args& a) {
  POINT p = PointInControl(a);
  EnsureForeground();
  MoveTo(p);
  Button(MOUSEEVENTF_LEFTDOWN);
  Fence();
  return "";
}

std::string CmdRelease(const Args&) {
  POINT p = {};
  GetCursorPos(&p);
  Button(MOUSEEVENTF_LEFTUP);
  g_lastClick = p;
  g_lastClickTime = GetTickCount();
  Fence();
  return "";
}

BOOL CALLBACK CollectTooltips(HWND h, LPARAM param) {
  if (_stricmp(ClassOf(h).c_str(), "tooltips_class32") == 0)
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(h);
  return TRUE;
}

// One tool of a tooltip control: the control it belongs to (0 when it is no
// control of the panel), its flags and its text.
struct Tool {
  int id;
  UINT flags;
  std::string text;
};

// The tooltip controls of the panel's thread and all their tools. The tools
// are read through a buffer in the panel's process, as the slider's
// rectangles are: TTM_ENUMTOOLS writes the tool and its text at the
// addresses given.
std::vector<Tool> ReadTools(HWND panel, std::vector<HWND>& tips) {
  EnumThreadWindows(PanelThread(), CollectTooltips, reinterpret_cast<LPARAM>(&tips));
  std::vector<Tool> tools;
  if (tips.empty()) return tools;
  DWORD pid = 0;
  GetWindowThreadProcessId(panel, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) Fail("cannot open the panel's process");
  // The wide message: the narrow one copies at most 80 characters of a
  // tool's text.
  constexpr SIZE_T kTextSize = 1024;  // a tooltip copies up to INFOTIPSIZE characters
  char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, sizeof(TTTOOLINFOW) + kTextSize * sizeof(wchar_t),
                                                   MEM_COMMIT, PAGE_READWRITE));
  if (!remote) {
    CloseHandle(process);
    Fail("cannot allocate in the panel's process");
  }
  for (HWND tip : tips) {
    LRESULT count = SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      TTTOOLINFOW info = {};
      info.cbSize = TTTOOLINFOW_V2_SIZE;
      info.lpszText = reinterpret_cast<wchar_t*>(remote + sizeof(TTTOOLINFOW));
      wchar_t text[kTextSize] = {};
      SIZE_T done = 0;
      bool ok = WriteProcessMemory(process, remote, &info, sizeof info, &done) &&
                WriteProcessMemory(process, remote + sizeof(TTTOOLINFOW), text, sizeof(wchar_t), &done) &&
                SendMessageW(tip, TTM_ENUMTOOLSW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote)) &&
                ReadProcessMemory(process, remote, &info, sizeof info, &done) &&
                ReadProcessMemory(process, remote + sizeof(TTTOOLINFOW), text, (kTextSize - 1) * sizeof(wchar_t),
                                  &done);
      if (!ok) continue;
      char narrow[kTextSize * 3] = {};
      WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
      HWND tool = reinterpret_cast<HWND>(info.uId);
      int id = (info.uFlags & TTF_IDISHWND) && GetAncestor(tool, GA_PARENT) == panel ? GetDlgCtrlID(tool) : 0;
      tools.push_back({id, info.uFlags, narrow});
    }
  }
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return tools;
}

// The tooltip controls of the panel's thread: how many there are, the
// styles of the first, and every tool of them as "<control id>:<flags>:<text>".
std::string CmdTooltips(const Args&) {
  std::vector<HWND> tips;
  std::string tools;
  for (const Tool& tool : ReadTools(Panel(), tips))
    AddWord(tools, Num(tool.id) + ":" + Hex(tool.flags) + ":" + Escape(tool.text), ',');
  return "count=" + Num(static_cast<long long>(tips.size())) +
         " style=" + Hex(tips.empty() ? 0 : static_cast<DWORD>(GetWindowLongA(tips.front(), GWL_STYLE))) +
         " tools=" + tools;
}

// accessible <id>: the control's name (its window text, which Windows'
// accessibility layer reads) and its tooltip ("" without one), as the
// native driver answers.
std::string CmdAccessible(const Args& a) {
  HWND control = Control(static_cast<int>(ArgNum(a, 1)));
  std::vector<HWND> tips;
  std::string tooltip;
  for (const Tool& tool : ReadTools(Panel(), tips))
    if (tool.id == GetDlgCtrlID(control)) tooltip = tool.text;
  return "name=" + Escape(ReadText(control)) + " tooltip=" + Escape(tooltip);
}

// rightclickat <x> <y>: one right click at a point of the panel's client
// area, in its pixels (the background's menu, where no control lies there);
// returns once the panel's thread shows a popup menu.
std::string CmdRightClickAt(const Args& a) {
  HWND panel = Panel();
  POINT p = ToScreen(panel, {static_cast<LONG>(ArgNum(a, 1)), static_cast<LONG>(ArgNum(a, 2))});
  EnsureForeground();
  MoveTo(p);
  Button(MOUSEEVENTF_RIGHTDOWN);
  Button(MOUSEEVENTF_RIGHTUP);
  const auto menuShown = [] {
    HWND menu = FindWindowA("#32768", nullptr);
    return menu && IsWindowVisible(menu) && GetWindowThreadProcessId(menu, nullptr) == PanelThread();
  };
  if (!WaitFor(5000, menuShown)) Fail("no popup menu after a right click");
  return "";
}

// Clicks the close box of the panel's caption, found by asking the window
// what lies under points along the caption (Wine draws the frame itself).
std::string CmdCloseBox(const Args&) {
  HWND p = Panel();
  RECT w = ScreenRect(p);
  POINT origin = ToScreen(p, {0, 0});
  int y = (w.top + origin.y) / 2;
  int first = -1, last = -1;
  for (int x = w.right - 1; x > w.left; --x) {
    LRESULT hit = SendMessageA(p, WM_NCHITTEST, 0, MAKELPARAM(x, y));
    if (hit == HTCLOSE) {
      if (last < 0) last = x;
      first = x;
    } else if (last >= 0) {
      break;
    }
  }
  if (last < 0) Fail("no close box on the caption");
  EnsureForeground();
  ClickAt({(first + last) / 2, y});
  Fence();
  return "";
}

std::string CmdKey(const Args& a) {
  EnsureForeground();
  for (size_t i = 1; i < a.size(); ++i) PressKey(a[i]);
  Fence();
  return "";
}

std::string CmdType(const Args& a) {
  EnsureForeground();
  TypeText(RestOf(a, 1));
  Fence();
  return "";
}

// The input state of the thread of `of` (capture, focus, active window) and
// what is under the pointer, for a failure's message.
std::string ThreadInfo(HWND of) {
  GUITHREADINFO gti = {};
  gti.cbSize = sizeof gti;
  GetGUIThreadInfo(GetWindowThreadProcessId(of, nullptr), &gti);
  auto name = [](HWND h) {
    if (!h) return std::string("none");
    return Escape(ClassOf(h)) + ":" + Num(GetDlgCtrlID(h));
  };
  POINT cursor = {};
  GetCursorPos(&cursor);
  return "capture " + name(gti.hwndCapture) + " focus " + name(gti.hwndFocus) + " active " +
         name(gti.hwndActive) + " flags " + Hex(gti.flags) + " cursor " + Num(cursor.x) + "," +
         Num(cursor.y) + " under " + name(WindowFromPoint(cursor));
}

// Gives the slider the keyboard focus without moving it: a click on the
// thumb. The trackbar takes the focus on the button press; press and release
// at one point move nothing, and the notifications of the release
// (TB_THUMBPOSITION, TB_ENDTRACK) change no step. A click beside the thumb
// would page, and the slider is no tab stop.
//
// On a busy two-core machine the focus was once elsewhere right after the
// click, most likely through a late activation (with no window manager, Wine
// activates the panel when the X server's focus event comes in, and the
// panel puts the focus on its first tab stop). The click is then made again
// once the double-click time is over, three times at most.
std::string CmdFocusSlider(const Args&) {
  const HWND slider = Slider().hwnd;
  for (int attempt = 0; attempt < 3; ++attempt) {
    EnsureForeground();
    if (FocusOfPanelThread() == slider) return "";
    if (attempt > 0) Sleep(GetDoubleClickTime() + 50);
    RECT thumb = Slider().thumb;
    MapWindowPoints(slider, HWND_DESKTOP, reinterpret_cast<POINT*>(&thumb), 2);
    ClickAt(ClickPoint(thumb));
    Fence();
    if (WaitFor(500, [&] { return FocusOfPanelThread() == slider; })) return "";
  }
  Fail("the slider did not take the focus (" + ThreadInfo(slider) + ")");
}

// Drags the thumb: press on it, move to the place of each position given,
// waiting until the slider reports that position, then release. Answers the
// positions that the slider reported after each move.
std::string CmdDrag(const Args& a) {
  SliderInfo s = Slider();
  RECT thumb = s.thumb;
  MapWindowPoints(s.hwnd, HWND_DESKTOP, reinterpret_cast<POINT*>(&thumb), 2);
  POINT start = ClickPoint(thumb);
  EnsureForeground();
  MoveTo(start);
  Button(MOUSEEVENTF_LEFTDOWN);
  std::string seen;
  for (size_t i = 1; i < a.size(); ++i) {
    LONG want = ArgNum(a, i);
    POINT to = ToScreen(s.hwnd, {PlaceOf(s, want), start.y - ToScreen(s.hwnd, {0, 0}).y});
    MoveTo(to);
    LONG pos = -1;
    bool reached = WaitFor(3000, [&] {
      pos = static_cast<LONG>(SendMessageA(s.hwnd, TBM_GETPOS, 0, 0));
      return pos == want;
    });
    AddWord(seen, Num(pos));
    if (!reached) {
      Button(MOUSEEVENTF_LEFTUP);
      Fail("slider at " + Num(pos) + " instead of " + Num(want) + " after moves: " + seen);
    }
  }
  Button(MOUSEEVENTF_LEFTUP);
  g_lastClick = start;
  g_lastClickTime = GetTickCount();
  Fence();
  return seen;
}

std::string BoxText(HWND box) {
  std::string text;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (_stricmp(ClassOf(c).c_str(), "Static") != 0) continue;
    std::string t = ReadText(c);
    if (!t.empty()) text += t;
  }
  return text;
}

// msgbox <ms> <caption>: waits for one message box with that caption.
std::string CmdMsgBox(const Args& a) {
  DWORD timeout = static_cast<DWORD>(ArgNum(a, 1));
  std::string caption = RestOf(a, 2);
  std::vector<HWND> boxes;
  if (!WaitFor(timeout, [&] { return !(boxes = FindBoxes(caption)).empty(); }))
    Fail("no message box " + Escape(caption));
  HWND box = boxes.front();
  std::string buttons;
  for (int id = 1; id <= 11; ++id)
    if (HWND b = GetDlgItem(box, id); b && IsWindowVisible(b))
      AddWord(buttons, Num(id), ',');
  DWORD pid = 0;
  GetWindowThreadProcessId(box, &pid);
  DWORD panelPid = 0;
  if (g_panel) GetWindowThreadProcessId(g_panel, &panelPid);
  return "count=" + Num(static_cast<long long>(boxes.size())) + " buttons=" + buttons +
         " panel_enabled=" + Num(g_panel && IsWindowEnabled(g_panel) ? 1 : 0) +
         " same_process=" + Num(pid == panelPid ? 1 : 0) + " text=" + Escape(BoxText(box));
}

// boxes <caption>: how many message boxes with that caption are shown now.
std::string CmdBoxes(const Args& a) { return Num(static_cast<long long>(FindBoxes(RestOf(a, 1)).size())); }

// answer <button id> <caption>: clicks that button of the message box and
// waits until the box has gone.
std::string CmdAnswer(const Args& a) {
  int id = static_cast<int>(ArgNum(a, 1));
  std::string caption = RestOf(a, 2);
  std::vector<HWND> boxes = FindBoxes(caption);
  if (boxes.empty()) Fail("no message box " + Escape(caption));
  HWND box = boxes.front();
  HWND button = GetDlgItem(box, id);
  if (!button) Fail("the message box has no button " + Num(id));
  // As a person would: the click comes once the box is up in front with its
  // button ready. A box found the moment it is made may not take input yet.
  WaitFor(5000, [&] {
    return GetForegroundWindow() == box && IsWindowVisible(button) && IsWindowEnabled(button);
  });
  POINT at = ClickPoint(ScreenRect(button));
  ClickAt(at);
  if (!WaitFor(10000, [&] { return !IsWindow(box); })) {
    HWND front = GetForegroundWindow();
    Fail("the message box is still there after a click at " + Num(at.x) + "," + Num(at.y) +
         " on the button at " + RectText(ScreenRect(button)) + " (box " +
         (IsWindowVisible(box) ? "visible" : "hidden") + ", " +
         (IsWindowEnabled(button) ? "button enabled" : "button disabled") + ", " +
         (front == box ? "in front" : "not in front") + ", button state " +
         Hex(SendMessageA(button, BM_GETSTATE, 0, 0)) + ", " + ThreadInfo(box) + ")");
  }
  // The handler that showed the box goes on once the box has gone; the next
  // message that the panel handles comes after it.
  DWORD_PTR result = 0;
  if (g_panel && IsWindow(g_panel))
    SendMessageTimeoutA(g_panel, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
  return "";
}

// ---------------------------------------------------------------- reports

// What only the panel's own process can read (fonts and icons are handles
// of that process): asked through e2e_fence.dll, which answers from the
// panel's thread into shared memory. The kinds are e2e_fence.dll's.
constexpr char kReportMemory[] = "ferrox-e2e-report";
constexpr char kReportDone[] = "ferrox-e2e-report-done";
constexpr DWORD kReportSize = 1 << 16;

std::string AskPanelThread(WPARAM kind, HWND about) {
  static HANDLE memory =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kReportSize, kReportMemory);
  static HANDLE done = CreateEventA(nullptr, FALSE, FALSE, kReportDone);
  if (!memory || !done) Fail("cannot make the report's shared memory");
  if (!g_fenceHook) InstallFence(PanelThread());
  ResetEvent(done);
  if (!PostThreadMessageA(PanelThread(), RegisterWindowMessageA(kReportMemory), kind,
                          reinterpret_cast<LPARAM>(about)))
    Fail("cannot post to the panel's thread");
  if (WaitForSingleObject(done, 10000) != WAIT_OBJECT_0) Fail("the panel's thread did not report");
  const char* view = static_cast<const char*>(MapViewOfFile(memory, FILE_MAP_READ, 0, 0, kReportSize));
  if (!view) Fail("cannot read the report");
  std::string report(view, strnlen(view, kReportSize));
  UnmapViewOfFile(view);
  if (report.rfind("err ", 0) == 0) Fail(report.substr(4));
  return report;
}

// fonts: "<id>=<face>,<height>,<weight>" of every control, as the control
// draws its text; "<id>=none" for a control given no font (the System font).
std::string CmdFonts(const Args&) { return AskPanelThread(1, Panel()); }

// textfit [program]: for each text that a control of the panel (or of the
// Program decoder window) draws, the pixels it needs in the control's font
// and the pixels the control leaves it, measured inside the program:
// "<id>=<kind>,<need w>,<need h>,<ink top>,<ink bottom>,<room w>,<room h>,
// <text>" (the ink: the rows of the text's cell that its letters colour).
std::string CmdTextFit(const Args& a) {
  if (a.size() > 1 && a[1] != "program") Fail("textfit takes nothing or \"program\"");
  if (a.size() == 1) return AskPanelThread(4, Panel());
  HWND programming = ShownProgrammingWindow();
  if (!programming) Fail("no Program decoder window");
  return AskPanelThread(4, programming);
}

// icons: the sizes of the panel's big and small icons ("big=32x32 small=16x16").
std::string CmdIcons(const Args&) { return AskPanelThread(2, Panel()); }

// boxicon <caption>: which system icon the message box shows (question,
// warning, error, information, other, none).
std::string CmdBoxIcon(const Args& a) {
  std::vector<HWND> boxes = FindBoxes(RestOf(a, 1));
  if (boxes.empty()) Fail("no message box " + Escape(RestOf(a, 1)));
  return AskPanelThread(3, boxes.front());
}

// ticks: the slider's positions that carry a tick mark, in order ("0,14").
std::string CmdTicks(const Args&) {
  HWND s = Control(kSliderId);
  const LRESULT count = SendMessageA(s, TBM_GETNUMTICS, 0, 0);
  if (count == 0) return "none";
  // The first and last ticks are the ends of the range; TBM_GETTIC numbers
  // the ticks between them.
  std::string out = Num(SendMessageA(s, TBM_GETRANGEMIN, 0, 0));
  for (LRESULT i = 0; i + 2 < count; ++i) AddWord(out, Num(SendMessageA(s, TBM_GETTIC, i, 0)), ',');
  if (count > 1) AddWord(out, Num(SendMessageA(s, TBM_GETRANGEMAX, 0, 0)), ',');
  return out;
}

// hscroll <code>: sends the panel the WM_HSCROLL that its slider sends for
// that code (lineup, linedown, pageup, pagedown, top, bottom), as Windows'
// trackbar does for a key at an end of its range, where Wine's reports
// nothing. Returns once the panel has handled it.
std::string CmdHScroll(const Args& a) {
  static const struct {
    const char* name;
    WORD code;
  } kCodes[] = {{"lineup", TB_LINEUP},     {"linedown", TB_LINEDOWN}, {"pageup", TB_PAGEUP},
                {"pagedown", TB_PAGEDOWN}, {"top", TB_TOP},           {"bottom", TB_BOTTOM}};
  if (a.size() < 2) Fail("missing scroll code");
  for (const auto& c : kCodes) {
    if (a[1] != c.name) continue;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(Panel(), WM_HSCROLL, MAKEWPARAM(c.code, 0),
                             reinterpret_cast<LPARAM>(Control(kSliderId)), SMTO_NORMAL, 10000, &result))
      Fail("the panel does not answer");
    return "";
  }
  Fail("unknown scroll code " + a[1]);
}

std::string CmdWmClose(const Args&) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(Panel(), WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &result))
    Fail("WM_CLOSE was not answered");
  return "";
}

std::string CmdPostQuit(const Args&) {
  if (!PostThreadMessageA(PanelThread(), WM_QUIT, 0, 0)) Fail("PostThreadMessage failed");
  return "";
}

// Waits until the panel's thread has handled everything sent to it so far:
// a sent message is answered only between two other messages.
std::string CmdSync(const Args&) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(Panel(), WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result))
    Fail("the panel does not answer");
  return "";
}

std::string CmdSleep(const Args& a) {
  Sleep(static_cast<DWORD>(ArgNum(a, 1)));
  return "";
}

std::string Dispatch(const Args& a) {
  struct Command {
    const char* name;
    std::string (*run)(const Args&);
  };
  static const Command commands[] = {
      {"panel", CmdPanel},          // panel <ms>: wait for the visible panel
      {"gone", CmdGone},            // gone <ms>: wait until the panel window is destroyed
      {"progwindow", CmdProgWindow},  // progwindow <ms>: wait for the Program decoder window in front
      {"open", CmdOpen},            // 1 while the panel is shown and enabled
      {"window", CmdWindow},        // styles, client size, base units, title
      {"dpichanged", CmdDpiChanged},  // dpichanged <dpi>: the panel's screen changed resolution
      {"children", CmdChildren},    // the panel's child identifiers, in Z order
      {"control", CmdControl},      // control <id>: class, styles, rectangle, its window, text
      {"map", CmdMap},              // map x y w h: dialog units of the panel font to pixels
      {"text", CmdText},            // text <id>
      {"check", CmdCheck},          // check <id>: BM_GETCHECK
      {"slider", CmdSlider},        // position, range, page size, rectangles
      {"state", CmdState},          // ticks, port, slider, speed box, address
      {"focus", CmdFocus},          // identifier of the focused control
      {"foreground", CmdForeground},
      {"click", CmdClick},          // click <id>: left click on the control
      {"clickat", CmdClickAt},      // clickat <id> <x> <y>: left click at a point of the control
      {"pressat", CmdPressAt},      // pressat <id> <x> <y>: press the left button there and hold it
      {"release", CmdRelease},      // let the left button go
      {"tooltips", CmdTooltips},    // the tooltip controls and their tools
      {"accessible", CmdAccessible},  // accessible <id>: name and tooltip
      {"rightclickat", CmdRightClickAt},  // rightclickat <x> <y>: right click on the panel's client area
      {"closebox", CmdCloseBox},    // click the caption's close box
      {"key", CmdKey},              // key <chord>...: e.g. tab shift+tab alt+f4 right
      {"type", CmdType},            // type <text>: characters as key presses
      {"focusslider", CmdFocusSlider},
      {"drag", CmdDrag},            // drag <pos>...: drag the thumb through positions
      {"msgbox", CmdMsgBox},        // msgbox <ms> <caption>: wait, describe
      {"boxes", CmdBoxes},          // boxes <caption>: how many are shown
      {"answer", CmdAnswer},        // answer <id> <caption>: click a box's button
      {"wmclose", CmdWmClose},      // send WM_CLOSE to the panel
      {"postquit", CmdPostQuit},    // post WM_QUIT to the panel's thread
      {"sync", CmdSync},
      {"sleep", CmdSleep},
      {"fonts", CmdFonts},          // every control's font, read inside the panel's process
      {"textfit", CmdTextFit},      // textfit [program]: each control's text beside the room it has
      {"icons", CmdIcons},          // sizes of the panel's big and small icons
      {"boxicon", CmdBoxIcon},      // boxicon <caption>: the system icon a message box shows
      {"ticks", CmdTicks},          // the slider positions with a tick mark
      {"hscroll", CmdHScroll},      // hscroll <code>: the slider's WM_HSCROLL, sent to the panel
  };
  for (const Command& c : commands)
    if (a[0] == c.name) return c.run(a);
  Fail("unknown command " + a[0]);
}

}  // namespace

// e2e_driver.exe --record-open <file> <address>: stands in for the program
// that opens web pages (the test registers it for https in its prefix) and
// writes to <file> how it was asked to show the page and which address:
// "show=<SW_ value> address=<escaped address>".
int RecordOpen(int argc, char** argv) {
  if (argc < 4) return 2;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  const long long show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
  std::string line = "show=" + Num(show) + " address=" + Escape(argv[3]) + "\n";
  FILE* out = std::fopen(argv[2], "ab");
  if (!out) return 1;
  std::fputs(line.c_str(), out);
  std::fclose(out);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--record-open") == 0) return RecordOpen(argc, argv);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  char buf[4096];
  while (std::fgets(buf, sizeof buf, stdin)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    Args args = SplitWords(line);
    if (args.empty()) continue;
    if (args[0] == "quit") break;
    std::string answer;
    try {
      std::string result = Dispatch(args);
      answer = result.empty() ? "ok" : "ok " + result;
    } catch (const Failure& f) {
      answer = "err " + f.reason;
    }
    std::fputs((answer + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
