// reference_dialog.exe: the yardstick of the benchmark. A dialog of the
// panel's place, size, styles and font, with a line of text and one button,
// run with the same modal loop as the panel, so that the panel's idle load
// and start-up time can be set beside what the dialog manager and the loop
// cost on their own. It shares no code with ferrox.exe on purpose: it
// stays what it is when the program changes.

#include <windows.h>

#include <vector>

namespace {

constexpr char kTitle[] = "Ferrox reference dialog";

// The panel window: place and size in dialog units of 8-point
// "MS Sans Serif", its window styles (shown by the loop's owner, not by
// the template), its extended styles.
constexpr short kX = 81, kY = 129, kWidth = 262, kHeight = 161;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CENTER |
                         DS_SETFOREGROUND | DS_MODALFRAME | DS_SETFONT | DS_NOFAILCREATE |
                         DS_3DLOOK;
constexpr DWORD kExStyle = WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT | WS_EX_STATICEDGE;

constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;

class DialogTemplate {
 public:
  DialogTemplate(const char* title, WORD items) {
    Dword(kStyle);
    Dword(kExStyle);
    words_.push_back(items);
    for (short v : {kX, kY, kWidth, kHeight}) words_.push_back(WORD(v));
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the system dialog class
    Text(title);
    words_.push_back(8);  // points
    Text("MS Sans Serif");
  }

  void Item(WORD cls, WORD id, const char* text, short x, short y, short w, short h,
            DWORD style) {
    // Every item starts on a DWORD boundary.
    if (words_.size() % 2) words_.push_back(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    for (short v : {x, y, w, h}) words_.push_back(WORD(v));
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(cls);
    Text(text);
    words_.push_back(0);  // no creation data
  }

  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Dword(DWORD v) {
    words_.push_back(LOWORD(v));
    words_.push_back(HIWORD(v));
  }
  void Text(const char* text) {
    for (; *text; ++text) words_.push_back(WORD(static_cast<unsigned char>(*text)));
    words_.push_back(0);
  }

  std::vector<WORD> words_;
};

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_SYSCOMMAND:
      // The close box and Alt+F4 end it at once, as they end the panel.
      if ((wParam & 0xFFF0) != SC_CLOSE) return FALSE;
      DestroyWindow(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) != IDCANCEL) return FALSE;
      DestroyWindow(dialog);
      return TRUE;
  }
  return FALSE;
}

// The panel's modal loop, as it is: it polls rather than waits, and only the
// window going away ends it.
void PumpUntilGone(HWND dialog) {
  MSG msg;
  for (;;) {
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      Sleep(1);
      continue;
    }
    if (!IsDialogMessageA(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (!IsWindow(dialog)) return;
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  DialogTemplate dialog(kTitle, 2);
  dialog.Item(kStaticClass, 100, "A dialog of the panel's size with the panel's message loop.", 7,
              7, 248, 8, SS_LEFT);
  dialog.Item(kButtonClass, IDCANCEL, "Close", 205, 140, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
  HWND window = CreateDialogIndirectParamA(instance, dialog.Get(), nullptr, DialogProc, 0);
  if (!window) return 1;
  ShowWindow(window, SW_SHOW);
  PumpUntilGone(window);
  return 0;
}
