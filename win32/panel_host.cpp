#include "win32/panel_host.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "win32/wide_text.h"

namespace ferrox::PanelHost {
namespace {

// The panel's own record: how it is run and the icons it carries.
struct PanelRecord {
  PanelHandler handler = nullptr;  // none until the run starts
  int32_t* result = nullptr;
  int showCommand = SW_SHOW;
  int dotsPerInch = 96;   // of the screen the panel is on
  int width = 0, height = 0;  // of the client area, in dialog units
  int icon = 0;           // the icon resource
  HFONT font = nullptr;   // the panel font, handed to every control
  bool ownsFont = false;  // made by the layer, rather than the template's
  std::map<const FontSpec*, HFONT> fonts;  // the table's fonts that controls use
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  bool active = false;
};

// The colours of the panel or of one control, and what the layer made for it.
struct ColourRecord {
  HWND panel = nullptr;  // the panel the window belongs to (itself for the panel)
  Colour text = kColourNotSet;
  Colour background = kColourNotSet;
  HBRUSH brush = nullptr;   // for an RGB background
  HBITMAP image = nullptr;  // an image button's bitmap
  int imageId = 0;          // its 100 % resource
  RECT units = {};          // a control's place, in dialog units
  const FontSpec* fontSpec = nullptr;  // a font of the table, else the panel font
};

std::map<HWND, PanelRecord> gPanels;
std::map<HWND, ColourRecord> gColours;

HINSTANCE Module() { return GetModuleHandleA(nullptr); }

PanelRecord* FindPanel(HWND panel) {
  auto it = gPanels.find(panel);
  return it == gPanels.end() ? nullptr : &it->second;
}

// --- Creation --------------------------------------------------------------

void AppendDword(std::vector<WORD>& words, DWORD value) {
  words.push_back(LOWORD(value));
  words.push_back(HIWORD(value));
}

// A zero-terminated UTF-16 string, as the template stores its texts, from
// the core's UTF-8.
void AppendText(std::vector<WORD>& words, const char* text) {
  for (wchar_t c : WideText(text)) words.push_back(WORD(c));
  words.push_back(0);
}

// A DLGTEMPLATE without controls, with the system dialog class, no menu and
// the 8-point "MS Sans Serif" font that sets the panel's dialog units.
std::vector<WORD> PanelTemplate(const char* title, int x, int y, int width, int height,
                                DWORD style, DWORD exStyle) {
  std::vector<WORD> words;
  AppendDword(words, style);
  AppendDword(words, exStyle);
  words.push_back(0);  // no controls in the template
  for (int value : {x, y, width, height}) words.push_back(WORD(short(value)));
  words.push_back(0);  // no menu
  words.push_back(0);  // the system dialog class
  AppendText(words, title ? title : "");
  words.push_back(8);
  AppendText(words, "MS Sans Serif");
  return words;
}

int ShowCommandFor(DWORD style) {
  if (style & WS_MINIMIZE) return SW_MINIMIZE;
  if (style & WS_MAXIMIZE) return SW_SHOWMAXIMIZED;
  return SW_SHOW;
}

WPARAM SizeKindFor(int showCommand) {
  if (showCommand == SW_MINIMIZE) return SIZE_MINIMIZED;
  if (showCommand == SW_SHOWMAXIMIZED) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

// The screen resolution the system gives `window`: its monitor's where the
// system scales per monitor (Windows 10), else the system's (LOGPIXELSY).
int DotsPerInchOf(HWND window) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  if (dpiForWindow && window) {
    if (const UINT dpi = dpiForWindow(window)) return int(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// A system size (SM_CXICON, SM_CXSMICON) at `dpi`: the system's own answer
// where it can give one per resolution (Windows 10), else its answer for the
// system's resolution.
int SystemSizeAt(int metric, int dpi) {
  using MetricsForDpi = int(WINAPI*)(int, UINT);
  static const auto metricsForDpi = reinterpret_cast<MetricsForDpi>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("user32.dll"), "GetSystemMetricsForDpi")));
  if (metricsForDpi) {
    if (const int size = metricsForDpi(metric, UINT(dpi))) return size;
  }
  return GetSystemMetrics(metric);
}

// One edge of the layout in pixels of a screen of `dpi`: `units` dialog
// units of the panel font as measured at 96 dots per inch (panel/layout.h),
// times the screen's scale. The dialog manager's own units follow the font
// it gets at the screen's resolution, which grows in steps for a bitmap face
// such as "MS Sans Serif": the panel would not grow in proportion.
int EdgeX(int units, int dpi) { return MulDiv(units, kBaseUnitX * dpi, 4 * 96); }
int EdgeY(int units, int dpi) { return MulDiv(units, kBaseUnitY * dpi, 8 * 96); }

// The panel font, 8-point "MS Sans Serif", at `dpi`, as the dialog manager
// asks for it.
HFONT MakePanelFont(int dpi) {
  LOGFONTA font{};
  font.lfHeight = -MulDiv(8, dpi, 72);
  font.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(font.lfFaceName, "MS Sans Serif", LF_FACESIZE);
  return CreateFontIndirectA(&font);
}

// Sizes the panel's frame so that its client area is the layout's `width`
// by `height` dialog units at the panel's scale.
void FitClientArea(HWND panel, int width, int height, int dpi) {
  RECT frame = {0, 0, EdgeX(width, dpi), EdgeY(height, dpi)};
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongA(panel, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongA(panel, GWL_EXSTYLE)));
  SetWindowPos(panel, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A font of the table at `dpi`.
HFONT MakeFont(const FontSpec& wanted, int dpi) {
  LOGFONTA font{};  // every other field 0: the defaults, ANSI_CHARSET
  font.lfHeight = FontHeight(dpi, wanted.points);
  font.lfWeight = wanted.weight;
  // At most 31 characters and the terminating zero.
  lstrcpynA(font.lfFaceName, wanted.face, LF_FACESIZE);
  return CreateFontIndirectA(&font);
}

// The panel is laid out, and its fonts made, by this layer: the dialog
// manager must not scale it as well when it moves to a screen of another
// resolution (Windows 10 from 1703 would; earlier systems leave dialogs be).
void KeepDialogManagerFromScaling(HWND panel) {
  using DialogBehaviour = BOOL(WINAPI*)(HWND, int, int);
  static const auto setBehaviour = reinterpret_cast<DialogBehaviour>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("user32.dll"), "SetDialogDpiChangeBehavior")));
  constexpr int kDisableAll = 1;  // DDC_DISABLE_ALL
  if (setBehaviour) setBehaviour(panel, kDisableAll, kDisableAll);
}

// Loads the icon at one size and installs it; the icon this replaces is
// destroyed. False when the icon does not load.
bool InstallIcon(HWND panel, int icon, int size, WPARAM kind, HICON& held) {
  HICON loaded = HICON(LoadImageA(Module(), MAKEINTRESOURCEA(icon), IMAGE_ICON, size, size, 0));
  if (!loaded) return false;
  SendMessageA(panel, WM_SETICON, kind, LPARAM(loaded));
  if (held) DestroyIcon(held);
  held = loaded;
  return true;
}

struct BitmapSearch {
  int id;
  bool found;
};

BOOL CALLBACK MatchBitmap(HMODULE, LPCSTR, LPSTR name, LONG_PTR search) {
  auto& wanted = *reinterpret_cast<BitmapSearch*>(search);
  if (IS_INTRESOURCE(name) && ULONG_PTR(name) == ULONG_PTR(wanted.id)) {
    wanted.found = true;
    return FALSE;
  }
  return TRUE;
}

bool HasBitmapResource(int id) {
  BitmapSearch search = {id, false};
  EnumResourceNamesA(Module(), RT_BITMAP, MatchBitmap, LONG_PTR(&search));
  return search.found;
}

// Puts the bitmap resource drawn for the panel's screen on the button, the
// 100 % one where that scale is missing; a missing or broken resource
// leaves the button blank.
void AttachImage(HWND panel, HWND button, int image) {
  int chosen = ImageForScreen(image, DotsPerInch(panel));
  if (!HasBitmapResource(chosen)) chosen = image;
  if (!HasBitmapResource(chosen)) return;
  HANDLE loaded =
      LoadImageA(Module(), MAKEINTRESOURCEA(chosen), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS);
  if (!loaded) return;
  gColours[button].image = HBITMAP(loaded);
  HANDLE previous = HANDLE(SendMessageA(button, BM_SETIMAGE, IMAGE_BITMAP, LPARAM(loaded)));
  if (previous) DeleteObject(previous);
}

void InstallIcons(HWND panel, PanelRecord& record) {
  const int dpi = record.dotsPerInch;
  if (!InstallIcon(panel, record.icon, SystemSizeAt(SM_CXICON, dpi), ICON_BIG, record.bigIcon))
    return;
  InstallIcon(panel, record.icon, SystemSizeAt(SM_CXSMICON, dpi), ICON_SMALL, record.smallIcon);
}

// Places a control at its units on a screen of `dpi`.
void PlaceControl(HWND control, const RECT& units, int dpi) {
  const int left = EdgeX(units.left, dpi), top = EdgeY(units.top, dpi);
  SetWindowPos(control, nullptr, left, top, EdgeX(units.right, dpi) - left,
               EdgeY(units.bottom, dpi) - top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Moves the panel up and to the left as far as needed to have it whole on
// its monitor's work area, where it fits.
void KeepOnScreen(HWND panel) {
  RECT frame;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetWindowRect(panel, &frame) ||
      !GetMonitorInfoA(MonitorFromWindow(panel, MONITOR_DEFAULTTONEAREST), &monitor))
    return;
  const RECT& work = monitor.rcWork;
  const int dx = std::max(std::min(0L, work.right - frame.right), work.left - frame.left);
  const int dy = std::max(std::min(0L, work.bottom - frame.bottom), work.top - frame.top);
  if (dx || dy)
    SetWindowPos(panel, nullptr, frame.left + dx, frame.top + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The panel on a screen of `dpi` (WM_DPICHANGED): every control at its
// place, its font and its picture for that screen, the icons at the
// system's sizes, the frame at `suggested` (the system's choice, which keeps
// it on that screen) or, without one, grown or shrunk where it is and kept
// on its screen.
void Rescale(HWND panel, int dpi, const RECT* suggested) {
  PanelRecord* record = FindPanel(panel);
  if (!record || dpi <= 0 || dpi == record->dotsPerInch) return;
  record->dotsPerInch = dpi;
  HFONT previousPanelFont = record->ownsFont ? record->font : nullptr;
  if (HFONT font = MakePanelFont(dpi)) {
    record->font = font;
    record->ownsFont = true;
  } else {
    previousPanelFont = nullptr;
  }
  // Every font is made anew before any is handed out; the old ones go once
  // no control holds them.
  std::map<const FontSpec*, HFONT> previousFonts = record->fonts;
  for (auto& [wanted, font] : record->fonts) {
    if (HFONT made = MakeFont(*wanted, dpi)) font = made;
    else previousFonts.erase(wanted);
  }
  for (auto& [window, control] : gColours) {
    if (control.panel != panel || window == panel) continue;
    PlaceControl(window, control.units, dpi);
    const HFONT font = control.fontSpec ? record->fonts[control.fontSpec] : record->font;
    SendMessageA(window, WM_SETFONT, WPARAM(font), FALSE);
    if (control.imageId) AttachImage(panel, window, control.imageId);
  }
  for (auto& [wanted, font] : previousFonts) DeleteObject(font);
  if (previousPanelFont) DeleteObject(previousPanelFont);
  InstallIcons(panel, *record);
  if (suggested) {
    SetWindowPos(panel, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    FitClientArea(panel, record->width, record->height, dpi);
    KeepOnScreen(panel);
  }
  InvalidateRect(panel, nullptr, TRUE);
}

void ReplaceBrush(ColourRecord& record, HBRUSH brush) {
  if (record.brush) DeleteObject(record.brush);
  record.brush = brush;
}

// --- The dialog procedure ---------------------------------------------------

struct SystemColours {
  int text;
  int background;
};

// Default colours of the colour requests, WM_CTLCOLORMSGBOX to
// WM_CTLCOLORSTATIC in message order.
constexpr SystemColours kDefaultColours[] = {
    {COLOR_MENUTEXT, COLOR_MENU},         // WM_CTLCOLORMSGBOX
    {COLOR_WINDOWTEXT, COLOR_WINDOW},     // WM_CTLCOLOREDIT
    {COLOR_WINDOWTEXT, COLOR_WINDOW},     // WM_CTLCOLORLISTBOX
    {COLOR_BTNTEXT, COLOR_BTNFACE},       // WM_CTLCOLORBTN
    {COLOR_WINDOWTEXT, COLOR_BTNFACE},    // WM_CTLCOLORDLG
    {COLOR_WINDOWTEXT, COLOR_SCROLLBAR},  // WM_CTLCOLORSCROLLBAR
    {COLOR_WINDOWTEXT, COLOR_BTNFACE},    // WM_CTLCOLORSTATIC
};
static_assert(std::size(kDefaultColours) == std::size_t(WM_CTLCOLORSTATIC - WM_CTLCOLORMSGBOX + 1));

bool IsColourRequest(UINT message) {
  return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

// Answers a colour request about `window` from its record; 0 leaves the
// window in the system's own colours.
INT_PTR AnswerColour(UINT message, HDC dc, HWND window) {
  auto it = gColours.find(window);
  if (it == gColours.end() || it->second.text == kColourNotSet) return 0;
  const ColourRecord& record = it->second;
  const SystemColours defaults = kDefaultColours[message - WM_CTLCOLORMSGBOX];

  SetTextColor(dc, record.text == kSystemDefault ? GetSysColor(defaults.text)
                                                 : COLORREF(record.text));
  if (record.background == kColourTransparent) {
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
  }
  if (record.background < 0) {
    SetBkColor(dc, GetSysColor(defaults.background));
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(defaults.background));
  }
  SetBkColor(dc, COLORREF(record.background));
  return reinterpret_cast<INT_PTR>(record.brush);
}

// The layer's answer to a message that the handler left alone.
INT_PTR DefaultAnswer(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsColourRequest(message)) return AnswerColour(message, HDC(wParam), HWND(lParam));
  if (message == WM_DPICHANGED) {
    Rescale(panel, HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
    return TRUE;
  }
  if (message == WM_SYSCOMMAND && LOWORD(wParam) == SC_CLOSE) {
    // The close box, Alt+F4 and the window menu end the panel at once.
    End(panel, 0);
    return TRUE;
  }
  return FALSE;  // the standard dialog handling
}

// Marks the activation and keeps it from the dialog manager, so the manager
// neither saves nor restores the keyboard focus. On becoming active the
// panel puts the focus on its first tab stop itself, where Windows leads
// anyway: with the activation kept from the dialog manager, the system
// gives the focus to the panel's own window, and the dialog manager, which
// saved no control, hands it on to the first tab stop. Doing it here makes
// every system land there the same way, never on the control used last
// (after Exit and Cancel, Space would press Exit again).
INT_PTR NoteActivation(HWND panel, WPARAM wParam) {
  const bool active = LOWORD(wParam) != WA_INACTIVE;
  if (PanelRecord* record = FindPanel(panel)) record->active = active;
  if (active && !HIWORD(wParam)) {  // not while minimised
    if (HWND first = GetNextDlgTabItem(panel, nullptr, FALSE)) SetFocus(first);
  }
  return TRUE;
}

int32_t CallHandler(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  PanelRecord* record = FindPanel(panel);
  PanelHandler handler = record ? record->handler : nullptr;
  // The record may be gone once the handler returns (it may end the panel).
  return handler ? handler(panel, message, wParam, lParam) : 0;
}

INT_PTR StoreResult(HWND panel, int32_t result) {
  if (GetWindowLongPtrA(panel, DWLP_MSGRESULT) == 0)
    SetWindowLongPtrA(panel, DWLP_MSGRESULT, LONG_PTR(result));
  return INT_PTR(result);
}

// Releases what the layer made for the panel and its controls. The controls
// are already destroyed when the panel gets WM_NCDESTROY.
void ReleaseRecords(HWND panel) {
  for (auto it = gColours.begin(); it != gColours.end();) {
    if (it->second.panel != panel) {
      ++it;
      continue;
    }
    if (it->second.brush) DeleteObject(it->second.brush);
    if (it->second.image) DeleteObject(it->second.image);
    it = gColours.erase(it);
  }
  if (PanelRecord* record = FindPanel(panel)) {
    if (record->ownsFont) DeleteObject(record->font);
    for (auto& [wanted, font] : record->fonts) DeleteObject(font);
    if (record->bigIcon) DestroyIcon(record->bigIcon);
    if (record->smallIcon) DestroyIcon(record->smallIcon);
    gPanels.erase(panel);
  }
}

INT_PTR CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ACTIVATE && LOWORD(wParam) <= WA_CLICKACTIVE)
    return NoteActivation(panel, wParam);
  const int32_t handled = CallHandler(panel, message, wParam, lParam);
  if (message == WM_NCDESTROY) ReleaseRecords(panel);
  if (handled != 0) return StoreResult(panel, handled);
  return DefaultAnswer(panel, message, wParam, lParam);
}

// --- The run ----------------------------------------------------------------

// Enter on a push button that has the focus but is not the default one (an
// image button reached by a click: Wine's dialog manager, unlike Windows',
// does not make a clicked button the default) presses that button, as the
// dialog manager does for the default button. True when the key was taken.
bool PressFocusedButton(HWND panel, const MSG& msg) {
  if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN) return false;
  HWND focus = GetFocus();
  if (!focus || GetParent(focus) != panel || !IsWindowEnabled(focus)) return false;
  if (!(SendMessageA(focus, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON)) return false;
  SendMessageA(panel, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED), LPARAM(focus));
  return true;
}

// The window of the layer whose dialog keys `msg` may be: the one that
// holds its window (the panel, or a window run beside it), else the panel.
HWND DialogOf(HWND panel, const MSG& msg) {
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  return root && FindPanel(root) ? root : panel;
}

// The modal loop. It polls rather than waits, and does not stop for WM_QUIT:
// only the panel's window going away ends it.
void PumpUntilGone(HWND panel) {
  MSG msg;
  for (;;) {
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      Sleep(1);
      continue;
    }
    HWND dialog = DialogOf(panel, msg);
    if (!PressFocusedButton(dialog, msg) && !IsDialogMessageA(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (!IsWindow(panel)) return;
  }
}

// The handler's first two messages, given directly before the panel shows.
void Prepare(HWND panel, PanelHandler handler) {
  const PanelRecord* record = FindPanel(panel);
  const int showCommand = record ? record->showCommand : SW_SHOW;
  handler(panel, WM_INITDIALOG, WPARAM(panel), 0);
  RECT client = {0, 0, 0, 0};
  GetClientRect(panel, &client);
  handler(panel, WM_SIZE, SizeKindFor(showCommand),
          MAKELPARAM(WORD(client.right - client.left), WORD(client.bottom - client.top)));
}

}  // namespace

HWND Create(HWND owner, const char* title, int x, int y, int width, int height, DWORD style,
            DWORD exStyle) {
  const DWORD templateStyle =
      (style | DS_SETFONT | DS_NOFAILCREATE | DS_3DLOOK) & ~DWORD(WS_VISIBLE | DS_SYSMODAL);
  const std::vector<WORD> dialog =
      PanelTemplate(title, x, y, width, height, templateStyle, exStyle);
  HWND panel = CreateDialogIndirectParamA(
      Module(), reinterpret_cast<LPCDLGTEMPLATEA>(dialog.data()), owner, PanelProc, 0);
  if (!panel) return nullptr;

  KeepDialogManagerFromScaling(panel);
  PanelRecord& record = gPanels[panel];
  record.dotsPerInch = DotsPerInchOf(panel);
  record.width = width;
  record.height = height;
  record.font = MakePanelFont(record.dotsPerInch);
  record.ownsFont = record.font != nullptr;
  if (!record.ownsFont) record.font = HFONT(SendMessageA(panel, WM_GETFONT, 0, 0));
  FitClientArea(panel, width, height, record.dotsPerInch);
  record.showCommand = ShowCommandFor(style);
  gColours[panel] = ColourRecord{panel};
  return panel;
}

void SetIcon(HWND panel, int iconResource) {
  PanelRecord* record = FindPanel(panel);
  if (!record) return;
  record->icon = iconResource;
  InstallIcons(panel, *record);
}

void SetColor(HWND panel, int target, Colour text, Colour background) {
  HWND window = target == kThePanel ? panel : GetDlgItem(panel, target);
  if (!window) return;
  ColourRecord& record = gColours[window];
  record.panel = panel;
  record.text = text < 0 ? kSystemDefault : text & 0xFFFFFF;
  if (background == kColourTransparent) record.background = kColourTransparent;
  else record.background = background < 0 ? kSystemDefault : background & 0xFFFFFF;
  ReplaceBrush(record, record.background >= 0 ? CreateSolidBrush(COLORREF(record.background))
                                              : nullptr);
}

HWND AddControl(HWND panel, int id, const char* className, const char* text, int image, int x,
                int y, int width, int height, DWORD style, DWORD exStyle) {
  // Each edge is converted on its own, so rounding acts on the edges and the
  // controls line up as they do in a dialog template.
  const PanelRecord* record = FindPanel(panel);
  const int dpi = record ? record->dotsPerInch : 96;
  const RECT edges = {EdgeX(x, dpi), EdgeY(y, dpi), EdgeX(x + width, dpi), EdgeY(y + height, dpi)};
  HWND control = CreateWindowExW(exStyle, WideText(className).c_str(),
                                 image || !text ? nullptr : WideText(text).c_str(), style, edges.left,
                                 edges.top, edges.right - edges.left, edges.bottom - edges.top, panel,
                                 reinterpret_cast<HMENU>(INT_PTR(id)), Module(), nullptr);
  if (!control) return nullptr;

  SendMessageA(control, WM_SETFONT, WPARAM(record ? record->font : nullptr), TRUE);
  ColourRecord& made = gColours[control] = ColourRecord{panel};
  made.units = {x, y, x + width, y + height};
  made.imageId = image;
  if (image) AttachImage(panel, control, image);
  return control;
}

void SetFont(HWND panel, int id, const FontSpec& font) {
  PanelRecord* record = FindPanel(panel);
  HWND control = GetDlgItem(panel, id);
  if (!record || !control) return;
  HFONT& made = record->fonts[&font];
  if (!made) made = MakeFont(font, record->dotsPerInch);
  if (!made) {
    record->fonts.erase(&font);
    return;
  }
  ColourRecord& held = gColours[control];
  held.panel = panel;
  held.fontSpec = &font;
  // The panel is still hidden: the control need not redraw.
  SendMessageA(control, WM_SETFONT, WPARAM(made), FALSE);
}

int DotsPerInch(HWND panel) {
  const PanelRecord* record = FindPanel(panel);
  return record ? record->dotsPerInch : DotsPerInchOf(panel);
}

void RunModal(HWND panel, PanelHandler handler, int32_t* result) {
  if (handler) Prepare(panel, handler);
  PanelRecord* record = FindPanel(panel);
  if (!record) return;
  record->handler = handler;
  record->result = result;
  ShowWindow(panel, record->showCommand);
  PumpUntilGone(panel);
}

void RunModeless(HWND window, PanelHandler handler) {
  if (PanelRecord* record = FindPanel(window)) record->handler = handler;
}

void PlaceBeside(HWND window, HWND owner) {
  RECT frame, beside;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetWindowRect(window, &frame) || !GetWindowRect(owner, &beside) ||
      !GetMonitorInfoA(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor))
    return;
  const RECT& work = monitor.rcWork;
  const LONG width = frame.right - frame.left;
  LONG left = beside.right;
  if (left + width > work.right && beside.left - width >= work.left) left = beside.left - width;
  else left = std::max(work.left, std::min(left, work.right - width));
  SetWindowPos(window, nullptr, left, beside.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  KeepOnScreen(window);
}

void End(HWND panel, int32_t result) {
  SendMessageA(panel, WM_CLOSE, 0, 0);
  if (PanelRecord* record = FindPanel(panel); record && record->result) *record->result = result;
  DestroyWindow(panel);
}

}  // namespace ferrox::PanelHost
