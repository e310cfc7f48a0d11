#include "tests/bench/x_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <stdexcept>

#include "tests/bench/figures.h"

namespace ferrox::bench {
namespace {

// A window that goes away between its map and the question about its title
// is no error worth stopping for.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

XScreen::XScreen(const std::string& display) {
  XSetErrorHandler(IgnoreError);
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open X display " + display);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    XCloseDisplay(display_);
    throw std::runtime_error("X display " + display + " has no XTest extension");
  }
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
}

XScreen::~XScreen() {
  if (display_) XCloseDisplay(display_);
}

void XScreen::Forget() {
  XSync(display_, False);
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
  }
}

std::string XScreen::TitleOf(unsigned long window) {
  // Wine sets both names; the UTF-8 one first, as window managers read it.
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display_, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (type == utf8 && format == 8) title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(display_, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

std::optional<XScreen::Mapped> XScreen::AwaitMapped(const std::string& title, Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The instant the events were read from the connection, before the
    // round trips that ask for titles.
    const double readAt = MonotonicSeconds();
    std::optional<Mapped> found;
    while (!found && XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != MapNotify) continue;
      if (const unsigned long window = FindTitled(event.xmap.window, title, 2))
        found = Mapped{window, readAt};
    }
    if (found) return found;
    const auto left =
        std::chrono::duration_cast<Millis>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p = {ConnectionNumber(display_), POLLIN, 0};
    poll(&p, 1, int(left));
  }
}

unsigned long XScreen::FindTitled(unsigned long window, const std::string& title, int depth) {
  if (TitleOf(window) == title) return window;
  if (depth == 0) return 0;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
  unsigned long found = 0;
  for (unsigned int i = 0; i < count && !found; ++i)
    found = FindTitled(children[i], title, depth - 1);
  if (children) XFree(children);
  return found;
}

std::pair<int, int> XScreen::Origin(unsigned long window) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y};
}

bool XScreen::HasWindowManager() {
  const Atom selection = XInternAtom(display_, "WM_S0", False);
  return XGetSelectionOwner(display_, selection) != None;
}

void XScreen::MovePointer(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XSync(display_, False);
}

void XScreen::Press() {
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XSync(display_, False);
}

double XScreen::Release() {
  const double instant = MonotonicSeconds();
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XFlush(display_);
  return instant;
}

std::string XScreen::Pixels(unsigned long window, int x, int y, int width, int height) {
  XImage* image = XGetImage(display_, window, x, y, unsigned(width), unsigned(height), AllPlanes,
                            ZPixmap);
  if (!image) return {};
  std::string pixels(image->data, std::size_t(image->bytes_per_line) * std::size_t(image->height));
  XDestroyImage(image);
  return pixels;
}

void XScreen::RequestClose(unsigned long window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

}  // namespace ferrox::bench
