#include "tests/e2e/xdriver/x_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <thread>

namespace ferrox::e2e {
namespace {

// The code of the last X error. A window of the panel may go at any moment
// (the program ends); the default handler would end the driver.
int g_lastError = 0;

int RecordError(Display*, XErrorEvent* e) {
  g_lastError = e->error_code;
  return 0;
}

std::string Pair(int a, int b) { return std::to_string(a) + "," + std::to_string(b); }

}  // namespace

XDesktop::XDesktop() {
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw std::runtime_error("cannot open the X display");
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
    throw std::runtime_error("the X server has no XTEST extension");
  XSetErrorHandler(RecordError);
  root_ = DefaultRootWindow(display_);
  helper_ = XCreateSimpleWindow(display_, root_, -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display_, helper_, PropertyChangeMask);
  XSync(display_, False);
}

XDesktop::~XDesktop() {
  if (display_) XCloseDisplay(display_);
}

unsigned long XDesktop::Intern(const char* name) { return XInternAtom(display_, name, False); }

void XDesktop::Sync() { XSync(display_, False); }

void XDesktop::MoveTo(ScreenPoint p) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), p.x, p.y, CurrentTime);
  XSync(display_, False);
  // A pointer frozen by a grab moves once the grabbing client lets it go.
  int x = -1, y = -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    ::Window rootBack = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, root_, &rootBack, &child, &x, &y, &wx, &wy, &mask);
    if (x == p.x && y == p.y) return;
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  throw std::runtime_error("pointer at " + Pair(x, y) + " instead of " + Pair(p.x, p.y));
}

void XDesktop::Button(int button, bool down) {
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down, CurrentTime);
  XFlush(display_);
}

void XDesktop::PressKey(const std::string& keysym, const std::vector<std::string>& modifiers) {
  auto code = [&](const std::string& name) {
    KeySym sym = XStringToKeysym(name.c_str());
    KeyCode kc = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (!kc) throw std::runtime_error("no key gives " + name);
    return kc;
  };
  std::vector<KeyCode> held;
  for (const std::string& m : modifiers) held.push_back(code(m));
  KeyCode key = code(keysym);
  for (KeyCode m : held) XTestFakeKeyEvent(display_, m, True, CurrentTime);
  XTestFakeKeyEvent(display_, key, True, CurrentTime);
  XTestFakeKeyEvent(display_, key, False, CurrentTime);
  for (auto m = held.rbegin(); m != held.rend(); ++m) XTestFakeKeyEvent(display_, *m, False, CurrentTime);
  XFlush(display_);
}

void XDesktop::TypeCharacter(char c) {
  // Printable ASCII characters are their own keysyms.
  KeySym sym = static_cast<unsigned char>(c);
  KeyCode kc = XKeysymToKeycode(display_, sym);
  if (!kc) throw std::runtime_error(std::string("no key types ") + c);
  bool shift = XkbKeycodeToKeysym(display_, kc, 0, 0) != sym;
  if (shift && XkbKeycodeToKeysym(display_, kc, 0, 1) != sym)
    throw std::runtime_error(std::string("no plain or shifted key types ") + c);
  KeyCode shiftKey = XKeysymToKeycode(display_, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(display_, shiftKey, True, CurrentTime);
  XTestFakeKeyEvent(display_, kc, True, CurrentTime);
  XTestFakeKeyEvent(display_, kc, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display_, shiftKey, False, CurrentTime);
  XFlush(display_);
}

bool XDesktop::WindowManagerRoundTrip(int timeoutMs) {
  const unsigned long extents = Intern("_NET_FRAME_EXTENTS");
  XEvent request = {};
  request.xclient.type = ClientMessage;
  request.xclient.window = helper_;
  request.xclient.message_type = Intern("_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(display_);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == PropertyNotify && e.xproperty.window == helper_ && e.xproperty.atom == extents) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p = {ConnectionNumber(display_), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

XWindow XDesktop::FocusWindow() {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

bool XDesktop::Exists(XWindow w) {
  XWindowAttributes a;
  g_lastError = 0;
  Status ok = XGetWindowAttributes(display_, w, &a);
  return ok && !g_lastError;
}

XWindow XDesktop::Frame(XWindow w) {
  XWindow at = w;
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    g_lastError = 0;
    if (!XQueryTree(display_, at, &root, &parent, &children, &count) || g_lastError)
      throw std::runtime_error("the window is gone");
    if (children) XFree(children);
    if (parent == root || parent == 0) return at;
    at = parent;
  }
}

bool XDesktop::Managed(XWindow w) {
  XWindowAttributes a;
  g_lastError = 0;
  if (!XGetWindowAttributes(display_, w, &a) || g_lastError || a.map_state != IsViewable) return false;
  return Frame(w) != w;
}

void XDesktop::Activate(XWindow w) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = Intern("_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // asked for by the user, through a pager
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display_);
}

std::optional<ScreenPoint> XDesktop::ToScreen(XWindow w, int x, int y) {
  int rx = 0, ry = 0;
  ::Window child = 0;
  g_lastError = 0;
  if (!XTranslateCoordinates(display_, w, root_, x, y, &rx, &ry, &child) || g_lastError) return std::nullopt;
  return ScreenPoint{rx, ry};
}

std::optional<Edges> XDesktop::ClientEdges(XWindow w) {
  XWindowAttributes a;
  g_lastError = 0;
  if (!XGetWindowAttributes(display_, w, &a) || g_lastError) return std::nullopt;
  std::optional<ScreenPoint> origin = ToScreen(w, 0, 0);
  if (!origin) return std::nullopt;
  return Edges{origin->x, origin->y, origin->x + a.width, origin->y + a.height};
}

std::optional<Edges> XDesktop::FrameEdges(XWindow w) {
  XWindow frame = Frame(w);
  XWindowAttributes a;
  g_lastError = 0;
  if (!XGetWindowAttributes(display_, frame, &a) || g_lastError) return std::nullopt;
  return Edges{a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
}

std::optional<Edges> XDesktop::CloseButton(XWindow w) {
  std::optional<Edges> client = ClientEdges(w);
  if (!client) return std::nullopt;
  struct Found {
    XWindow window;
    Edges edges;
    std::vector<Found> children;
  };
  auto shown = [&](XWindow parent) {
    std::vector<Found> out;
    ::Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    g_lastError = 0;
    if (!XQueryTree(display_, parent, &root, &up, &children, &count) || g_lastError) return out;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
      std::optional<ScreenPoint> at = ToScreen(children[i], 0, 0);
      if (at) out.push_back({children[i], {at->x, at->y, at->x + a.width, at->y + a.height}, {}});
    }
    if (children) XFree(children);
    return out;
  };
  // The title bar: the widest window of the frame that lies wholly above
  // the client and holds shown windows (its buttons and label).
  std::optional<Found> bar;
  std::deque<XWindow> queue = {Frame(w)};
  while (!queue.empty()) {
    XWindow at = queue.front();
    queue.pop_front();
    for (Found& f : shown(at)) {
      queue.push_back(f.window);
      if (f.edges.bottom > client->top) continue;
      f.children = shown(f.window);
      if (f.children.size() >= 2 && (!bar || f.edges.Width() > bar->edges.Width())) bar = f;
    }
  }
  if (!bar) return std::nullopt;
  auto rightmost = std::max_element(bar->children.begin(), bar->children.end(),
                                    [](const Found& a, const Found& b) { return a.edges.right < b.edges.right; });
  // A button is about square; the label is long.
  if (rightmost->edges.Width() > 2 * rightmost->edges.Height()) return std::nullopt;
  return rightmost->edges;
}

std::vector<std::string> XDesktop::AllowedActions(XWindow w) {
  std::vector<std::string> out;
  ::Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  g_lastError = 0;
  if (XGetWindowProperty(display_, w, Intern("_NET_WM_ALLOWED_ACTIONS"), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) != Success ||
      g_lastError || !data)
    return out;
  auto* atoms = reinterpret_cast<::Atom*>(data);
  for (unsigned long i = 0; i < count; ++i) {
    char* name = XGetAtomName(display_, atoms[i]);
    if (!name) continue;
    std::string word = name;
    XFree(name);
    const std::string prefix = "_NET_WM_ACTION_";
    if (word.rfind(prefix, 0) == 0) word = word.substr(prefix.size());
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    out.push_back(word);
  }
  XFree(data);
  return out;
}

std::string XDesktop::MinSize(XWindow w) {
  XSizeHints hints = {};
  long supplied = 0;
  if (!XGetWMNormalHints(display_, w, &hints, &supplied) || !(hints.flags & PMinSize)) return "";
  return Pair(hints.min_width, hints.min_height);
}

std::string XDesktop::MaxSize(XWindow w) {
  XSizeHints hints = {};
  long supplied = 0;
  if (!XGetWMNormalHints(display_, w, &hints, &supplied) || !(hints.flags & PMaxSize)) return "";
  return Pair(hints.max_width, hints.max_height);
}

std::vector<XDesktop::IconImage> XDesktop::WindowIcons(XWindow w) {
  std::vector<IconImage> icons;
  ::Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  g_lastError = 0;
  if (XGetWindowProperty(display_, w, Intern("_NET_WM_ICON"), 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success ||
      g_lastError || !data)
    return icons;
  // Xlib hands 32-bit items over as longs.
  auto* v = reinterpret_cast<unsigned long*>(data);
  for (unsigned long i = 0; i + 2 <= count;) {
    IconImage icon;
    icon.width = static_cast<int>(v[i]);
    icon.height = static_cast<int>(v[i + 1]);
    const unsigned long pixels = static_cast<unsigned long>(icon.width) * static_cast<unsigned long>(icon.height);
    i += 2;
    if (icon.width <= 0 || icon.height <= 0 || pixels > count - i) break;
    for (unsigned long p = 0; p < pixels; ++p) icon.argb.push_back(v[i + p] & 0xFFFFFFFFul);
    i += pixels;
    icons.push_back(std::move(icon));
  }
  XFree(data);
  return icons;
}

std::optional<Edges> XDesktop::WorkArea() {
  ::Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, root_, Intern("_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) != Success ||
      !data)
    return std::nullopt;
  std::optional<Edges> area;
  if (count >= 4) {
    auto* v = reinterpret_cast<long*>(data);
    area = Edges{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2]),
                 static_cast<int>(v[1] + v[3])};
  }
  XFree(data);
  return area;
}

}  // namespace ferrox::e2e
