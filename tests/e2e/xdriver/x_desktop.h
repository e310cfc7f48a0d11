#pragma once

#include <optional>
#include <string>
#include <vector>

// Xlib's types, without its macros in every file that includes this.
typedef struct _XDisplay Display;

namespace ferrox::e2e {

using XWindow = unsigned long;

struct ScreenPoint {
  int x = 0, y = 0;
};

// Edges in pixels; right and bottom exclusive.
struct Edges {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  ScreenPoint Centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
};

// The native driver's side of the X server: real input through the XTEST
// extension, as a keyboard and a mouse would give it, and what the server
// and the window manager know about the panel's windows. Every failure
// throws std::runtime_error with the reason.
class XDesktop {
 public:
  // Opens $DISPLAY; throws when there is none or it lacks XTEST.
  XDesktop();
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  // Moves the pointer to a screen pixel and checks that it got there.
  void MoveTo(ScreenPoint p);
  void Button(int button, bool down);
  // One press and release of a key given by its keysym name ("Tab",
  // "Prior", "Alt_L"), with the modifiers (also keysym names) held around it.
  void PressKey(const std::string& keysym, const std::vector<std::string>& modifiers);
  // Types one character of printable ASCII, with Shift where the keyboard
  // map needs it.
  void TypeCharacter(char c);
  // Returns once the server has handled every request sent so far, the
  // input among them.
  void Sync();
  // Returns once the window manager has handled every event that the server
  // had sent it: a window manager that holds the pointer in a passive grab
  // (openbox's click to focus) lets a press through only when it has seen
  // it. The round trip is a _NET_REQUEST_FRAME_EXTENTS for a window of this
  // driver, which the window manager answers by setting
  // _NET_FRAME_EXTENTS on it. False when no answer came in time.
  bool WindowManagerRoundTrip(int timeoutMs);

  // The window that has the keyboard focus (0 for none, 1 for
  // PointerRoot).
  XWindow FocusWindow();
  bool Exists(XWindow w);
  // Whether the window is shown and a window manager has framed it.
  bool Managed(XWindow w);
  // Asks the window manager to activate the window (_NET_ACTIVE_WINDOW).
  void Activate(XWindow w);
  std::optional<ScreenPoint> ToScreen(XWindow w, int x, int y);
  // The window's own size, and its frame's edges on the screen (the window
  // itself when no window manager framed it).
  std::optional<Edges> ClientEdges(XWindow w);
  std::optional<Edges> FrameEdges(XWindow w);
  // The close button of the window manager's title bar above the window:
  // the rightmost button of the bar (openbox's default title layout ends
  // with it); empty when there is no bar.
  std::optional<Edges> CloseButton(XWindow w);
  // _NET_WM_ALLOWED_ACTIONS of a managed window, as lowercase words
  // ("close", "minimize", "resize", ...).
  std::vector<std::string> AllowedActions(XWindow w);
  // WM_NORMAL_HINTS minimum and maximum sizes, as "w,h" (empty if unset).
  std::string MinSize(XWindow w);
  std::string MaxSize(XWindow w);
  // One picture of _NET_WM_ICON: its size and its pixels row by row, each
  // 0xAARRGGBB.
  struct IconImage {
    int width = 0, height = 0;
    std::vector<unsigned long> argb;
  };
  // The pictures of the window's _NET_WM_ICON, in the order given; empty
  // when it has none.
  std::vector<IconImage> WindowIcons(XWindow w);
  // _NET_WORKAREA of the first desktop.
  std::optional<Edges> WorkArea();

 private:
  XWindow Frame(XWindow w);
  unsigned long Intern(const char* name);

  Display* display_ = nullptr;
  XWindow root_ = 0;
  XWindow helper_ = 0;  // this driver's unmapped window, for the round trip
};

}  // namespace ferrox::e2e
