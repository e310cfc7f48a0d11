// e2e_fence.dll: loaded by e2e_driver.exe into the panel's thread as a
// WH_GETMESSAGE hook. It does two things there.
//
// The fence: when that thread takes the release of F24 from its queue, the
// hook signals the driver's event "ferrox-e2e-fence" and turns the key into
// WM_NULL, so that the panel never sees it. Since the thread takes its input
// in order, every input event sent before that key has then been taken too.
//
// Reports from inside the program: fonts, icons, the room that each
// control leaves its text and the like are handles of
// the panel's process, which another process cannot read. The driver posts
// the registered message "ferrox-e2e-report" to the panel's thread (kind in
// wParam, the window asked about in lParam); the hook writes the answer, one
// line, into the driver's shared memory "ferrox-e2e-report" and signals
// "ferrox-e2e-report-done". A message box's own loop takes posted messages
// too, so a box can be asked about while it is up.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/line_protocol.h"
#include "win32/wide_text.h"

namespace {

constexpr char kFenceEvent[] = "ferrox-e2e-fence";
constexpr char kReportMemory[] = "ferrox-e2e-report";
constexpr char kReportDone[] = "ferrox-e2e-report-done";
constexpr size_t kReportSize = 1 << 16;

// Kinds of report, as the driver numbers them in wParam.
constexpr WPARAM kReportFonts = 1;
constexpr WPARAM kReportIcons = 2;
constexpr WPARAM kReportBoxIcon = 3;
constexpr WPARAM kReportTextFit = 4;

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

// ------------------------------------------------------------ text fit

std::wstring WindowTextOf(HWND control) {
  std::wstring text(size_t(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(control, text.data(), int(text.size()))));
  return text;
}

// One text as a control draws it, in the control's own font and device
// context: the pixels it needs, beside the pixels the control leaves it.
// The rows that its letters' pixels take are the ink: a cell may stand
// past the control where nothing is drawn (below a dash), and an accent or
// a descender may not.
struct Fit {
  const char* kind;
  SIZE need;          // the text's cell, as DrawText lays it out
  LONG inkTop, inkBottom;  // rows of the cell with pixels drawn, bottom exclusive
  SIZE room;
  std::wstring text;
};

class ControlDc {
 public:
  explicit ControlDc(HWND control) : control_(control), dc_(GetDC(control)) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    old_ = SelectObject(dc_, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  }
  ~ControlDc() {
    SelectObject(dc_, old_);
    ReleaseDC(control_, dc_);
  }
  ControlDc(const ControlDc&) = delete;
  ControlDc& operator=(const ControlDc&) = delete;

  // The rectangle DrawText gives the text with these flags, starting from
  // `width` pixels (the width matters for text broken at words).
  SIZE Extent(const std::wstring& text, UINT flags, LONG width) const {
    RECT r = {0, 0, width, 0};
    DrawTextW(dc_, text.c_str(), int(text.size()), &r, flags | DT_CALCRECT);
    return {r.right - r.left, r.bottom - r.top};
  }
  // The first and past the last row of `size` in which the text, drawn
  // as DrawText draws it with these flags, sets a pixel; {0, 0} for none.
  std::pair<LONG, LONG> Ink(const std::wstring& text, UINT flags, SIZE size) const {
    if (size.cx <= 0 || size.cy <= 0) return {0, 0};
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(dc_);
    if (!picture || !memory) {
      if (picture) DeleteObject(picture);
      if (memory) DeleteDC(memory);
      return {0, size.cy};  // unknown: the whole cell
    }
    HGDIOBJ oldPicture = SelectObject(memory, picture);
    HGDIOBJ oldFont = SelectObject(memory, GetCurrentObject(dc_, OBJ_FONT));
    RECT all = {0, 0, size.cx, size.cy};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetTextColor(memory, RGB(255, 255, 255));
    SetBkMode(memory, TRANSPARENT);
    DrawTextW(memory, text.c_str(), int(text.size()), &all, flags);
    GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    LONG top = -1, bottom = 0;
    for (LONG y = 0; y < size.cy; ++y)
      for (LONG x = 0; x < size.cx; ++x)
        if (pixels[y * size.cx + x] & 0xFFFFFF) {
          if (top < 0) top = y;
          bottom = y + 1;
          break;
        }
    SelectObject(memory, oldFont);
    SelectObject(memory, oldPicture);
    DeleteDC(memory);
    DeleteObject(picture);
    return top < 0 ? std::pair<LONG, LONG>{0, 0} : std::pair<LONG, LONG>{top, bottom};
  }
  int Dpi() const { return GetDeviceCaps(dc_, LOGPIXELSX); }
  int HalfDigitWidth() const {
    INT width = 0;
    GetCharWidthW(dc_, L'0', L'0', &width);
    return width / 2;
  }

 private:
  HWND control_;
  HDC dc_;
  HGDIOBJ old_;
};

// The room that USER's controls leave their text, as they lay it out:
// a check box or option button its text beside the box (12 pixels at 96
// dots per inch and one, then half a digit's width) and a pixel for the
// focus rectangle; a group box its caption 7 pixels in from each side,
// and the pixel; a push button its face inside the 2-pixel edge and the
// focus rectangle a pixel further in; an edit box inside its margins; a
// static its whole rectangle, with the text broken at words as it draws
// it; a drop-down list each entry in the field that shows the choice, a
// pixel in from each side. Bitmap buttons and the trackbar draw no text.
Fit Measured(const ControlDc& dc, const char* kind, const std::wstring& text, UINT flags, SIZE whole, SIZE room) {
  const SIZE need = dc.Extent(text, flags, whole.cx);
  const auto [top, bottom] = dc.Ink(text, flags, {std::max(need.cx, whole.cx), need.cy});
  return {kind, need, top, bottom, room, text};
}

void AddFits(HWND control, std::vector<Fit>& out) {
  char cls[32] = {};
  GetClassNameA(control, cls, sizeof cls);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  RECT client;
  GetClientRect(control, &client);
  const SIZE whole = {client.right, client.bottom};
  const std::wstring text = WindowTextOf(control);
  const ControlDc dc(control);
  constexpr UINT kLine = DT_SINGLELINE | DT_NOCLIP;
  if (lstrcmpiA(cls, "Static") == 0) {
    if ((style & SS_TYPEMASK) > SS_RIGHT || text.empty()) return;
    const UINT flags = DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0) |
                       ((style & SS_TYPEMASK) == SS_CENTER ? DT_CENTER : 0);
    out.push_back(Measured(dc, "static", text, flags, whole, whole));
  } else if (lstrcmpiA(cls, "Button") == 0) {
    if ((style & (BS_BITMAP | BS_ICON)) || text.empty()) return;
    switch (style & BS_TYPEMASK) {
      case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE:
      case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: {
        const LONG box = 12 * dc.Dpi() / 96 + 1;
        const bool radio = (style & BS_TYPEMASK) == BS_RADIOBUTTON || (style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
        out.push_back(Measured(dc, radio ? "option" : "check", text, kLine, whole,
                               {whole.cx - box - dc.HalfDigitWidth() - 1, whole.cy}));
        break;
      }
      case BS_GROUPBOX:
        out.push_back(Measured(dc, "group", text, kLine, whole, {whole.cx - 2 * 7 - 1, whole.cy}));
        break;
      default:
        out.push_back(Measured(dc, "push", text, kLine, whole, {whole.cx - 2 * 3, whole.cy - 2 * 3}));
        break;
    }
  } else if (lstrcmpiA(cls, "Edit") == 0) {
    if (text.empty()) return;
    const LRESULT margins = SendMessageW(control, EM_GETMARGINS, 0, 0);
    out.push_back(Measured(dc, "edit", text, kLine | DT_NOPREFIX, whole,
                           {whole.cx - LOWORD(margins) - HIWORD(margins), whole.cy}));
  } else if (lstrcmpiA(cls, "ComboBox") == 0) {
    COMBOBOXINFO info = {};
    info.cbSize = sizeof info;
    if (!GetComboBoxInfo(control, &info)) return;
    const SIZE field = {info.rcItem.right - info.rcItem.left - 2, info.rcItem.bottom - info.rcItem.top};
    const LRESULT count = SendMessageW(control, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      std::wstring entry(size_t(SendMessageW(control, CB_GETLBTEXTLEN, WPARAM(i), 0)) + 1, L'\0');
      entry.resize(size_t(SendMessageW(control, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(entry.data()))));
      out.push_back(Measured(dc, "entry", entry, kLine | DT_NOPREFIX, field, field));
    }
  }
}

// textfit: "<id>=<kind>,<need w>,<need h>,<ink top>,<ink bottom>,<room w>,
// <room h>,<text>" for each text that a child of the window draws, in
// pixels.
std::string TextFit(HWND window) {
  std::string report;
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    std::vector<Fit> fits;
    AddFits(c, fits);
    for (const Fit& f : fits)
      ferrox::e2e::AddWord(report, Num(GetDlgCtrlID(c)) + "=" + f.kind + "," + Num(f.need.cx) + "," +
                                       Num(f.need.cy) + "," + Num(f.inkTop) + "," + Num(f.inkBottom) + "," +
                                       Num(f.room.cx) + "," + Num(f.room.cy) + "," +
                                       ferrox::e2e::Escape(ferrox::Utf8Text(f.text)));
  }
  return report;
}

void Report(WPARAM kind, HWND about) {
  std::string answer;
  if (!IsWindow(about)) answer = "err no such window";
  else if (kind == kReportFonts) answer = Fonts(about);
  else if (kind == kReportIcons) answer = Icons(about);
  else if (kind == kReportBoxIcon) answer = "icon=" + BoxIcon(about);
  else if (kind == kReportTextFit) answer = TextFit(about);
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
