#pragma once

#include <optional>
#include <string>
#include <utility>

#include "tests/e2e/harness/child_process.h"

struct _XDisplay;

namespace ferrox::bench {

using e2e::Millis;

// A connection to the session's X server: it injects real mouse input (the
// XTest extension, as a mouse on that server would give it) and sees windows
// appear (the server's map notifications on the root window).
class XScreen {
 public:
  // Throws when the display cannot be opened or has no XTest.
  explicit XScreen(const std::string& display);
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  struct Mapped {
    unsigned long window = 0;
    double instant = 0;  // MonotonicSeconds() when the server reported the map
  };
  // Forgets the windows mapped so far.
  void Forget();
  // Waits until a top-level window with this title is mapped (shown on the
  // screen): its X window and the instant. Under a window manager the
  // program's window lies in a frame, and the frame's map is the one that
  // shows it: the window with the title is then looked for inside the
  // mapped frame, and that window is returned.
  std::optional<Mapped> AwaitMapped(const std::string& title, Millis timeout);

  // Where the window's top left corner is on the screen.
  std::pair<int, int> Origin(unsigned long window);
  // Whether a window manager has taken the screen (owns WM_S0).
  bool HasWindowManager();

  // The pointer to a screen pixel; returns once the server has moved it.
  void MovePointer(int x, int y);
  // The left button down; returns once the server has taken it.
  void Press();
  // The left button up; returns the instant just before the release went to
  // the server.
  double Release();

  // The pixels of a rectangle of the window (window coordinates), as the X
  // server has them now, in the server's own format: for telling whether
  // something changed there. Empty when the server cannot give them.
  std::string Pixels(unsigned long window, int x, int y, int width, int height);

  // Asks the window to close, as the close box would (WM_DELETE_WINDOW).
  void RequestClose(unsigned long window);

 private:
  std::string TitleOf(unsigned long window);
  // The window with this title among `window` and its descendants down to
  // `depth` levels, or 0.
  unsigned long FindTitled(unsigned long window, const std::string& title, int depth);

  _XDisplay* display_ = nullptr;
};

}  // namespace ferrox::bench
