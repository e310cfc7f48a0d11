// ferrox_xdriver: drives the native panel (ferrox on Qt) as a user would, in
// the line protocol of e2e_driver.exe, so that the harness and the tests
// speak to both programs alike. It reads one command per line on stdin and
// answers each with one line on stdout: "ok ..." or "err <reason>". Input is
// real: XTEST moves the X pointer, presses the buttons and the keys, and the
// window manager (openbox) sees it first, as on a desktop. State comes from
// the probe inside the panel (tests/e2e/probe), reached on the UNIX socket
// named by FERROX_PROBE_SOCKET. The commands are listed in Dispatch.
//
// Every input command ends with a fence: XSync (the server has taken the
// input), a round trip through the window manager (it has let through what
// it held in its grabs), and the probe's fence (the panel has handled the
// input). So when a command returns, the bytes its input produced have been
// written to the port.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/line_protocol.h"
#include "tests/e2e/xdriver/probe_link.h"
#include "tests/e2e/xdriver/x_desktop.h"

namespace ferrox::e2e {
namespace {

using Args = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr int kSliderId = 1001;

struct Failure {
  std::string reason;
};

[[noreturn]] void Fail(const std::string& reason) { throw Failure{reason}; }

std::string Num(long long v) { return std::to_string(v); }

long ArgNum(const Args& a, size_t i) {
  if (i >= a.size()) Fail("missing argument " + Num(static_cast<long long>(i)));
  char* end = nullptr;
  long v = std::strtol(a[i].c_str(), &end, 0);
  if (*end) Fail("not a number: " + a[i]);
  return v;
}

// Waits until `done` holds, polling; false on timeout.
template <typename F>
bool WaitFor(long timeoutMs, F done) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The value of "key=value" in a probe answer, still escaped.
std::optional<std::string> RawField(const std::string& answer, const std::string& key) {
  std::istringstream words(answer);
  std::string word;
  while (words >> word)
    if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
  return std::nullopt;
}

std::string FieldOf(const std::string& answer, const std::string& key) {
  std::optional<std::string> v = RawField(answer, key);
  if (!v) Fail("the probe gave no " + key + " in: " + answer);
  return *v;
}

long NumberField(const std::string& answer, const std::string& key) {
  return std::strtol(FieldOf(answer, key).c_str(), nullptr, 0);
}

Edges EdgesField(const std::string& answer, const std::string& key) {
  Edges e;
  if (std::sscanf(FieldOf(answer, key).c_str(), "%d,%d,%d,%d", &e.left, &e.top, &e.right, &e.bottom) != 4)
    Fail("not four numbers in " + key + ": " + answer);
  return e;
}

// Whether a list of window numbers ("0x400012 0x600003") has `w`.
bool ListHas(const std::string& list, XWindow w) {
  std::istringstream words(list);
  for (std::string word; words >> word;)
    if (std::strtoul(word.c_str(), nullptr, 0) == w) return true;
  return false;
}

std::string EdgesText(const Edges& e) { return ferrox::e2e::EdgesText(e.left, e.top, e.right, e.bottom); }

class Driver {
 public:
  explicit Driver(const char* socketPath) : probe_(socketPath ? socketPath : "") {}

  std::string Run(const Args& a);

 private:
  // ------------------------------------------------------------- the probe

  // The answer after "ok"; throws the probe's reason on "err".
  std::string Ask(const std::string& request, int timeoutMs = 10000) {
    std::optional<std::string> answer = probe_.Exchange(request, timeoutMs);
    if (!answer) Fail(probe_.gone() ? "the panel's program has ended" : "the probe does not answer: " + request);
    if (*answer == "ok") return "";
    if (answer->rfind("ok ", 0) == 0) return answer->substr(3);
    if (answer->rfind("err ", 0) == 0) Fail(answer->substr(4));
    Fail("the probe answered " + Escape(*answer));
  }

  XWindow PanelWindow() {
    if (!panel_) Fail("no panel (use: panel <ms>)");
    return panel_;
  }

  ScreenPoint OnScreen(XWindow w, int x, int y) {
    std::optional<ScreenPoint> p = x_.ToScreen(w, x, y);
    if (!p) Fail("the window is gone");
    return *p;
  }

  // ------------------------------------------------------------- input

  // Returns once the panel has handled every input sent before; at once if
  // the program has ended meanwhile.
  void Fence() {
    x_.Sync();
    if (!x_.WindowManagerRoundTrip(5000)) Fail("the window manager does not answer");
    if (probe_.gone()) return;
    std::optional<std::string> answer = probe_.Exchange("fence", 10000);
    if (!answer) {
      if (probe_.gone()) return;
      Fail("the panel did not take the input (no fence within 10 s)");
    }
    if (answer->rfind("ok", 0) != 0) Fail("fence: " + *answer);
  }

  // Two clicks on one spot within the double-click time would be one
  // double click: the second goes a few pixels aside, or waits.
  ScreenPoint ClickPoint(const Edges& r) {
    ScreenPoint c = r.Centre();
    constexpr int kNear = 6;        // Qt's double-click distance is 5 pixels
    constexpr auto kQuick = std::chrono::milliseconds(450);  // and its time 400 ms
    if (Clock::now() - lastClickTime_ > kQuick) return c;
    for (int dx : {0, kNear + 2, -(kNear + 2), 2 * kNear, -2 * kNear}) {
      ScreenPoint p = {c.x + dx, c.y};
      if (p.x <= r.left || p.x >= r.right - 1) continue;
      if (std::abs(p.x - lastClick_.x) > kNear || std::abs(p.y - lastClick_.y) > kNear) return p;
    }
    std::this_thread::sleep_until(lastClickTime_ + kQuick);
    return c;
  }

  void ClickAt(ScreenPoint p) {
    x_.MoveTo(p);
    x_.Button(1, true);
    x_.Button(1, false);
    lastClick_ = p;
    lastClickTime_ = Clock::now();
  }

  // Keys go to the window with the X input focus: one of the program's.
  // The window manager gives it back to the panel when a message box
  // closes; this waits for that.
  void AwaitKeyboardFocus() {
    PanelWindow();
    std::string windows;
    XWindow focus = 0;
    bool ours = WaitFor(3000, [&] {
      windows = Ask("windows");
      focus = x_.FocusWindow();
      return ListHas(windows, focus);
    });
    if (!ours) {
      char text[32];
      std::snprintf(text, sizeof text, "0x%lx", focus);
      Fail("the keyboard focus is not the program's (X focus " + std::string(text) + ", program windows " +
           Escape(windows) + ")");
    }
  }

  // Key names of the "key" command, as X keysyms.
  static std::string Keysym(const std::string& name) {
    static const std::pair<const char*, const char*> keys[] = {
        {"tab", "Tab"},   {"enter", "Return"}, {"esc", "Escape"}, {"space", "space"}, {"back", "BackSpace"},
        {"f4", "F4"},     {"left", "Left"},    {"right", "Right"}, {"up", "Up"},      {"down", "Down"},
        {"home", "Home"}, {"end", "End"},      {"pgup", "Prior"}, {"pgdn", "Next"},
    };
    for (const auto& [key, sym] : keys)
      if (name == key) return sym;
    Fail("unknown key " + name);
  }

  void PressChord(const std::string& chord) {
    std::vector<std::string> mods;
    std::string rest = chord;
    for (size_t plus; (plus = rest.find('+')) != std::string::npos; rest = rest.substr(plus + 1)) {
      std::string mod = rest.substr(0, plus);
      if (mod == "shift") mods.push_back("Shift_L");
      else if (mod == "ctrl") mods.push_back("Control_L");
      else if (mod == "alt") mods.push_back("Alt_L");
      else Fail("unknown modifier " + mod);
    }
    x_.PressKey(Keysym(rest), mods);
  }

  // ------------------------------------------------------------- commands

  // progwindow <ms>: waits until the Program decoder window is shown,
  // framed by the window manager and given the keyboard.
  std::string CmdProgramming(const Args& a) {
    std::string answer;
    const bool shown = WaitFor(ArgNum(a, 1), [&] {
      std::optional<std::string> got = probe_.Exchange("progwindow", 5000);
      if (!got || got->rfind("ok ", 0) != 0) return false;
      answer = got->substr(3);
      const XWindow window = std::strtoul(FieldOf(answer, "window").c_str(), nullptr, 0);
      return x_.Managed(window) && x_.FocusWindow() == window;
    });
    if (!shown) Fail("no Program decoder window with the keyboard");
    return answer;
  }

  std::string CmdPanel(const Args& a) {
    long timeout = ArgNum(a, 1);
    std::string answer;
    bool shown = WaitFor(timeout, [&] {
      if (!probe_.Connect()) return false;
      std::optional<std::string> got = probe_.Exchange("panel", 5000);
      if (!got || got->rfind("ok ", 0) != 0) return false;
      answer = got->substr(3);
      panel_ = std::strtoul(FieldOf(answer, "window").c_str(), nullptr, 0);
      // Shown, framed by the window manager, and given the keyboard: the
      // panel, or a message box that the program shows as it starts.
      if (!x_.Managed(panel_)) return false;
      const XWindow focus = x_.FocusWindow();
      if (focus == panel_) return true;
      std::optional<std::string> shown = probe_.Exchange("windows", 5000);
      if (!shown || shown->rfind("ok ", 0) != 0) return false;
      std::istringstream windows(shown->substr(3));
      for (std::string word; windows >> word;)
        if (std::strtoul(word.c_str(), nullptr, 0) == focus) return true;
      return false;
    });
    if (!shown) {
      panel_ = 0;
      Fail(probe_.gone() ? "the program ended" : "no visible panel with the keyboard focus");
    }
    return answer;
  }

  std::string CmdGone(const Args& a) {
    XWindow w = panel_;
    if (!WaitFor(ArgNum(a, 1), [&] { return !w || probe_.gone() || !x_.Exists(w); })) Fail("the panel is still there");
    return "";
  }

  std::string CmdOpen(const Args&) {
    if (!panel_ || probe_.gone()) return "0";
    std::optional<std::string> got = probe_.Exchange("open", 10000);
    return got && *got == "ok 1" ? "1" : "0";
  }

  // The probe's view of the window, and the X server's and the window
  // manager's: where the client and its frame are, the size hints, the
  // actions that the window manager allows.
  // Fields as e2e_driver.exe names them where they mean the same: title,
  // client (size), origin (of the client area on the screen), window (the
  // frame's edges on the screen), work (the work area).
  std::string CmdWindow(const Args&) {
    XWindow w = PanelWindow();
    std::string qt = Ask("window");
    std::optional<Edges> client = x_.ClientEdges(w);
    std::optional<Edges> frame = x_.FrameEdges(w);
    std::optional<Edges> work = x_.WorkArea();
    if (!client || !frame) Fail("the panel's window is gone");
    std::string actions;
    for (const std::string& action : x_.AllowedActions(w)) AddWord(actions, action, ',');
    return "title=" + FieldOf(qt, "title") + " client=" + Num(client->Width()) + "," + Num(client->Height()) +
           " origin=" + Num(client->left) + "," + Num(client->top) + " window=" + EdgesText(*frame) +
           " work=" + (work ? EdgesText(*work) : "") + " minsize=" + x_.MinSize(w) + " maxsize=" + x_.MaxSize(w) +
           " actions=" + actions + " closebox=" + Num(x_.CloseButton(w).has_value()) +
           " flags=" + FieldOf(qt, "flags") + " qtclient=" + FieldOf(qt, "client") + " dpr=" + FieldOf(qt, "dpr");
  }

  // The corner of the window that holds the control, on the screen: the
  // panel, or the Program decoder window.
  ScreenPoint WindowOrigin(const std::string& control) {
    PanelWindow();
    const XWindow window = std::strtoul(FieldOf(control, "window").c_str(), nullptr, 0);
    return OnScreen(window, 0, 0);
  }

  // Qt places widgets in device-independent pixels: on a scaled screen
  // (QT_SCALE_FACTOR) the screen's pixels are these times the ratio.
  double Ratio() { return NumberField(Ask("window"), "dpr") / 100.0; }
  Edges OnScreenPixels(Edges r) {
    const double ratio = Ratio();
    if (ratio == 1.0) return r;
    const auto at = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
    return {at(r.left), at(r.top), at(r.right), at(r.bottom)};
  }

  std::string CmdClick(const Args& a) {
    std::string control = Ask("control " + Num(ArgNum(a, 1)));
    Edges r = OnScreenPixels(EdgesField(control, "px"));
    ScreenPoint origin = WindowOrigin(control);
    ClickAt(ClickPoint({origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom}));
    Fence();
    return "";
  }

  // clickat <id> <x> <y>: one left click at a point of the control, in the
  // control's own pixels. A second click near the last one within the
  // double-click time waits that time out.
  ScreenPoint PointInControl(const Args& a) {
    std::string control = Ask("control " + Num(ArgNum(a, 1)));
    Edges r = EdgesField(control, "px");
    long x = ArgNum(a, 2), y = ArgNum(a, 3);
    if (x < 0 || y < 0 || x >= r.Width() || y >= r.Height()) Fail("point outside the control");
    ScreenPoint origin = WindowOrigin(control);
    return {origin.x + r.left + static_cast<int>(x), origin.y + r.top + static_cast<int>(y)};
  }

  std::string CmdClickAt(const Args& a) {
    ScreenPoint p = PointInControl(a);
    constexpr int kNear = 6;                                 // Qt's double-click distance is 5 pixels
    constexpr auto kQuick = std::chrono::milliseconds(450);  // and its time 400 ms
    if (std::abs(p.x - lastClick_.x) <= kNear && std::abs(p.y - lastClick_.y) <= kNear)
      std::this_thread::sleep_until(lastClickTime_ + kQuick);
    ClickAt(p);
    Fence();
    return "";
  }

  // rightclickat <x> <y>: one right click at a point of the panel window,
  // in the window's own (device-independent) pixels (its background's menu, where no control
  // lies there).
  std::string CmdRightClickAt(const Args& a) {
    const double ratio = Ratio();
    const ScreenPoint p = OnScreen(PanelWindow(), static_cast<int>(std::lround(ArgNum(a, 1) * ratio)),
                                   static_cast<int>(std::lround(ArgNum(a, 2) * ratio)));
    x_.MoveTo(p);
    x_.Button(3, true);
    x_.Button(3, false);
    Fence();
    return "";
  }

  // pressat <id> <x> <y>: presses the left button at a point of the control
  // and holds it; release lets it go.
  std::string CmdPressAt(const Args& a) {
    ScreenPoint p = PointInControl(a);
    x_.MoveTo(p);
    x_.Button(1, true);
    lastClick_ = p;
    Fence();
    return "";
  }

  std::string CmdRelease(const Args&) {
    x_.Button(1, false);
    lastClickTime_ = Clock::now();
    Fence();
    return "";
  }

  // Clicks the close button on the window manager's frame.
  std::string CmdCloseBox(const Args&) {
    std::optional<Edges> button = x_.CloseButton(PanelWindow());
    if (!button) Fail("no close button on the panel's frame");
    ClickAt(ClickPoint(*button));
    Fence();
    return "";
  }

  std::string CmdKey(const Args& a) {
    AwaitKeyboardFocus();
    for (size_t i = 1; i < a.size(); ++i) PressChord(a[i]);
    Fence();
    return "";
  }

  std::string CmdType(const Args& a) {
    AwaitKeyboardFocus();
    for (char c : RestOf(a, 1)) x_.TypeCharacter(c);
    Fence();
    return "";
  }

  std::string CmdForeground(const Args&) {
    x_.Activate(PanelWindow());
    AwaitKeyboardFocus();
    return "";
  }

  struct Slider {
    std::string answer;
    Edges thumb;          // on the screen
    std::vector<int> places;  // slider x of the thumb's left edge per position
    int min = 0;
  };

  Slider ReadSlider() {
    Slider s;
    s.answer = Ask("slider");
    Edges thumb = EdgesField(s.answer, "thumb");
    int atX = 0, atY = 0;
    std::sscanf(FieldOf(s.answer, "at").c_str(), "%d,%d", &atX, &atY);
    ScreenPoint origin = OnScreen(PanelWindow(), atX, atY);
    s.thumb = {origin.x + thumb.left, origin.y + thumb.top, origin.x + thumb.right, origin.y + thumb.bottom};
    std::istringstream places(FieldOf(s.answer, "places"));
    for (std::string p; std::getline(places, p, ',');) s.places.push_back(std::atoi(p.c_str()));
    s.min = static_cast<int>(NumberField(s.answer, "min"));
    return s;
  }

  // Gives the slider the keyboard focus without moving it: a click on the
  // middle of the thumb (press and release at one point move nothing).
  std::string CmdFocusSlider(const Args&) {
    if (Ask("focus") == Num(kSliderId)) return "";
    ClickAt(ClickPoint(ReadSlider().thumb));
    Fence();
    if (Ask("focus") != Num(kSliderId)) Fail("the slider did not take the focus");
    return "";
  }

  // Drags the thumb: press on it, move to the place of each position given,
  // waiting until the slider reports that position, then release. Answers
  // the positions that the slider reported after each move.
  std::string CmdDrag(const Args& a) {
    Slider s = ReadSlider();
    ScreenPoint start = ClickPoint(s.thumb);
    int grip = start.x - s.thumb.left;  // where on the thumb the pointer holds it
    int sliderLeft = s.thumb.left - s.places.at(static_cast<size_t>(NumberField(s.answer, "pos") - s.min));
    x_.MoveTo(start);
    x_.Button(1, true);
    // The window manager holds a press on the panel until it has seen it.
    x_.Sync();
    if (!x_.WindowManagerRoundTrip(5000)) {
      x_.Button(1, false);
      Fail("the window manager does not answer");
    }
    std::string seen;
    for (size_t i = 1; i < a.size(); ++i) {
      long want = ArgNum(a, i);
      size_t index = static_cast<size_t>(want - s.min);
      if (want < s.min || index >= s.places.size()) {
        x_.Button(1, false);
        Fail("no position " + Num(want));
      }
      x_.MoveTo({sliderLeft + s.places[index] + grip, start.y});
      long pos = -1;
      bool reached = WaitFor(3000, [&] {
        pos = NumberField(Ask("slider"), "pos");
        return pos == want;
      });
      AddWord(seen, Num(pos));
      if (!reached) {
        x_.Button(1, false);
        Fence();
        Fail("slider at " + Num(pos) + " instead of " + Num(want) + " after moves: " + seen);
      }
    }
    x_.Button(1, false);
    lastClick_ = start;
    lastClickTime_ = Clock::now();
    Fence();
    return seen;
  }

  // msgbox <ms> <caption>: waits for a message box with that caption.
  std::string CmdMsgBox(const Args& a) {
    std::string caption = RestOf(a, 2), box;
    // Shown by Qt, then placed and framed by the window manager.
    if (!WaitFor(ArgNum(a, 1), [&] {
          box = Ask("boxes " + caption) == "0" ? "" : Ask("box " + caption);
          return !box.empty() && x_.Managed(std::strtoul(FieldOf(box, "window").c_str(), nullptr, 0));
        }))
      Fail("no message box " + Escape(caption));
    return "count=" + FieldOf(box, "count") + " buttons=" + FieldOf(box, "buttons") +
           " panel_enabled=" + FieldOf(box, "panel_enabled") + " modality=" + FieldOf(box, "modality") +
           " text=" + FieldOf(box, "text");
  }

  // answer <button id> <caption>: clicks that button of the message box and
  // waits until the box has gone and the panel has gone on.
  std::string CmdAnswer(const Args& a) {
    long id = ArgNum(a, 1);
    std::string caption = RestOf(a, 2);
    std::string key = "b";
    key += Num(id);
    // The box takes a click once it is in its final state: framed by the
    // window manager, holding the keyboard focus and active for Qt, and its
    // button where it was at the look before. A click before that can go to
    // the frame, or to where the button is not yet.
    std::string box, before;
    XWindow window = 0;
    bool ready = WaitFor(10000, [&] {
      before = box;
      box = Ask("box " + caption);
      window = std::strtoul(FieldOf(box, "window").c_str(), nullptr, 0);
      return x_.Managed(window) && x_.FocusWindow() == window && FieldOf(box, "active") == "1" &&
             RawField(box, key) && RawField(before, key) && FieldOf(box, key) == FieldOf(before, key);
    });
    if (!RawField(box, key)) Fail("the message box has no button " + Num(id));
    if (!ready) Fail("the message box does not become active with its buttons in place");
    Edges r = OnScreenPixels(EdgesField(box, key));
    ScreenPoint origin = OnScreen(window, 0, 0);
    ClickAt(ClickPoint({origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom}));
    Fence();
    bool closed = WaitFor(10000, [&] {
      std::optional<std::string> windows = probe_.Exchange("windows", 10000);
      return probe_.gone() || (windows && !ListHas(*windows, window));
    });
    if (!closed) Fail("the message box is still there after a click on its button " + Num(id));
    // The handler that showed the box goes on once the box has gone.
    Fence();
    return "";
  }

  // icons [WxH]: the panel's window icon as the window manager reads it
  // (_NET_WM_ICON): "sizes=<w>x<h>,..." and the pixels of the picture of
  // the size asked for (the first without one), "picture=" as 8 hex digits
  // AARRGGBB each, row by row.
  std::string CmdIcons(const Args& args) {
    std::vector<XDesktop::IconImage> icons = x_.WindowIcons(PanelWindow());
    if (icons.empty()) return "sizes=none";
    std::string sizes;
    const XDesktop::IconImage* wanted = args.size() > 1 ? nullptr : &icons.front();
    for (const XDesktop::IconImage& icon : icons) {
      const std::string size = Num(icon.width) + "x" + Num(icon.height);
      AddWord(sizes, size, ',');
      if (args.size() > 1 && args[1] == size) wanted = &icon;
    }
    if (!wanted) return "sizes=" + sizes + " picture=";
    std::string picture;
    char hex[16];
    for (unsigned long pixel : wanted->argb) {
      std::snprintf(hex, sizeof hex, "%08lx", pixel);
      picture += hex;
    }
    return "sizes=" + sizes + " picture=" + picture;
  }

  std::string CmdSync(const Args&) {
    Fence();
    return "";
  }

  std::string CmdSleep(const Args& a) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ArgNum(a, 1)));
    return "";
  }

  ProbeLink probe_;
  XDesktop x_;
  XWindow panel_ = 0;
  ScreenPoint lastClick_ = {-1000, -1000};
  Clock::time_point lastClickTime_ = {};
};

std::string Driver::Run(const Args& a) {
  // Questions that the probe answers as they are.
  static const char* const asked[] = {"children", "control", "text",  "check",   "slider",    "state",
                                      "focus",    "boxes",   "fonts", "ticks",   "boxicon", "accessible",
                                      "textfit"};
  for (const char* name : asked)
    if (a[0] == name) {
      PanelWindow();
      std::string request;
      for (const std::string& w : a) AddWord(request, w);
      return Ask(request);
    }
  struct Command {
    const char* name;
    std::string (Driver::*run)(const Args&);
  };
  static const Command commands[] = {
      {"panel", &Driver::CmdPanel},            // panel <ms>: wait for the shown panel
      {"gone", &Driver::CmdGone},              // gone <ms>: wait until the panel window is destroyed
      {"progwindow", &Driver::CmdProgramming},  // progwindow <ms>: wait for the Program decoder window
      {"open", &Driver::CmdOpen},              // 1 while the panel is shown and takes input
      {"window", &Driver::CmdWindow},          // title, sizes, frame, allowed actions
      {"foreground", &Driver::CmdForeground},  // have the window manager activate the panel
      {"click", &Driver::CmdClick},            // click <id>: left click on the control
      {"clickat", &Driver::CmdClickAt},        // clickat <id> <x> <y>: left click at a point of the control
      {"rightclickat", &Driver::CmdRightClickAt},  // rightclickat <x> <y>: right click at a point of the panel
      {"pressat", &Driver::CmdPressAt},        // pressat <id> <x> <y>: press the left button there and hold it
      {"release", &Driver::CmdRelease},        // let the left button go
      {"closebox", &Driver::CmdCloseBox},      // click the frame's close button
      {"key", &Driver::CmdKey},                // key <chord>...: e.g. tab shift+tab alt+f4 right
      {"type", &Driver::CmdType},              // type <text>: characters as key presses
      {"focusslider", &Driver::CmdFocusSlider},
      {"drag", &Driver::CmdDrag},              // drag <pos>...: drag the thumb through positions
      {"msgbox", &Driver::CmdMsgBox},          // msgbox <ms> <caption>: wait, describe
      {"answer", &Driver::CmdAnswer},          // answer <id> <caption>: click a box's button
      {"sync", &Driver::CmdSync},
      {"icons", &Driver::CmdIcons},            // the panel's window icon (_NET_WM_ICON)
      {"sleep", &Driver::CmdSleep},
  };
  for (const Command& c : commands)
    if (a[0] == c.name) return (this->*c.run)(a);
  if (a[0] == "wmclose" || a[0] == "postquit" || a[0] == "map")
    Fail(a[0] + " is a command of the Windows driver only");
  Fail("unknown command " + a[0]);
}

}  // namespace
}  // namespace ferrox::e2e

int main() {
  using namespace ferrox::e2e;
  std::unique_ptr<Driver> driver;
  try {
    driver = std::make_unique<Driver>(std::getenv("FERROX_PROBE_SOCKET"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ferrox_xdriver: %s\n", e.what());
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    Args args = SplitWords(line);
    if (args.empty()) continue;
    if (args[0] == "quit") break;
    std::string answer;
    try {
      std::string result = driver->Run(args);
      answer = result.empty() ? "ok" : "ok " + result;
    } catch (const Failure& f) {
      answer = "err " + f.reason;
    } catch (const std::exception& e) {
      answer = "err " + std::string(e.what());
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
