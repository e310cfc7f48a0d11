// The throttle page in real Chromium (headless, Debian's chromium with
// chromedriver) against ferrox --headless --web and a simulated box on a
// pseudo-terminal. Every control is found by its accessible name, worked
// with touch on a phone's viewport or a mouse and keys on a tablet's, and
// judged by the bytes the box took and by what the page shows. Each test's
// box commands land in its work folder as web-transcript.txt, its
// screenshots beside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness/browser.h"
#include "tests/e2e/harness/cut_line.h"
#include "tests/e2e/harness/headless_program.h"
#include "tests/e2e/harness/phone_client.h"
#include "tests/e2e/harness/session_parts.h"
#include "tests/e2e/harness/sim_log.h"

namespace ferrox::e2e {
namespace {

using Lines = std::vector<std::string>;

// A roster locomotive with a momentary horn and F12 unnamed, two turnouts,
// a route over both and a feedback contact.
constexpr const char* kLayout = R"({
  "locomotives": [ {"name": "BR 218 003", "address": 3,
               "functions": {"0": "Headlight", "2": {"name": "Horn", "momentary": true}}} ],
  "turnouts": [ {"name": "Yard:West", "address": 12}, {"name": "Main exit", "address": 13} ],
  "routes": [ {"name": "Main to yard", "turnouts": [ {"address": 12, "thrown": false}, {"address": 13, "thrown": true} ]} ],
  "contacts": [ {"name": "Platform 1", "module": 2, "contact": 5} ]
})";

class WebPage : public HeadlessProgram {
 protected:
  ~WebPage() override {
    if (!work_.empty()) {
      std::ofstream transcript(work_ + "/web-transcript.txt");
      for (const std::string& line : Commands()) transcript << line << "\n";
    }
  }

  // The box (P50X with its operator FIFO, or P50), and ferrox serving the
  // page and phones with the layout above, and `more` options.
  void Start(bool p50x, const Lines& more = {}) {
    StartStation(p50x ? Lines{"--p50x", "--control", work_ + "/box"} : Lines{});
    std::ofstream(work_ + "/layout.json") << kLayout;
    phonePort_ = FreeLoopbackPort();
    webPort_ = FreeLoopbackPort();
    Lines options = {"--protocol", p50x ? "p50x" : "p50", "--web=" + std::to_string(webPort_), "--layout",
                     work_ + "/layout.json"};
    options.insert(options.end(), more.begin(), more.end());
    ferrox_ = Headless(phonePort_, work_ + "/com1.pty", options);
  }

  // The page open and its hello taken: the roster is shown. From ferrox's
  // own port, or another that leads to it.
  void Load(Browser& browser, uint16_t port = 0) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port ? port : webPort_) + "/";
    for (int tries = 0;; ++tries) {
      try {
        browser.Open(url);
        if (browser.Until("return !!document.querySelector('button[aria-label=\"BR 218 003\"]')", 3s)) return;
      } catch (const std::runtime_error&) {
        std::this_thread::sleep_for(200ms);  // not listening yet
      }
      ASSERT_LT(tries, 20) << "the page did not show the roster; ferrox: " << ReadFile(work_ + "/ferrox.err");
    }
  }

  Lines Commands(bool polls = false) const { return CommandLines(SimLog(work_ + "/sim.jsonl").Records(), 0, polls); }
  // The box's commands from the `from`th on, once they are at least `count`.
  Lines AwaitCommands(std::size_t from, std::size_t count) const {
    Lines got;
    Poll(10s, [&] {
      got = Commands();
      return got.size() >= from + count;
    });
    if (got.size() < from) return {};
    return Lines(got.begin() + long(from), got.end());
  }

  uint16_t phonePort_ = 0;
  uint16_t webPort_ = 0;
  ChildProcess ferrox_;
};

// The script that waits for an element's attribute (or its text, for
// "text") to become a value: arguments element, name, value.
constexpr const char* kHas =
    "const [e, n, v] = arguments; return (n === 'text' ? e.textContent : e.getAttribute(n)) === v;";

bool Has(Browser& browser, const Element& element, const std::string& name, const std::string& value,
         Millis timeout = 5s) {
  return browser.Until(kHas, timeout, Json::array({Browser::Ref(element), name, value}));
}

// The speed slider dragged by a finger to about `speed` of `steps`, then
// brought to it exactly with the − and + buttons.
void DriveTo(Browser& browser, const Element& throttle, int speed, int steps) {
  const Element slider = browser.Named("input", "Speed", &throttle);
  const Element readout = browser.Find("output", 5s, &throttle);
  const Json box = browser.Script("const r = arguments[0].getBoundingClientRect(); return [r.width, r.height];",
                                  Json::array({Browser::Ref(slider)}));
  const int width = box[0].get<int>();
  const int x = -width / 2 + 10 + (width - 20) * speed / steps;
  browser.Swipe(slider, -width / 2 + 10, x);
  for (int tries = 0; tries < 40; ++tries) {
    std::this_thread::sleep_for(150ms);
    const int shown = std::stoi(browser.Text(readout));
    if (shown == speed) return;
    browser.Touch(browser.Named("button", shown < speed ? "Faster" : "Slower", &throttle));
  }
  ADD_FAILURE() << "the speed did not reach " << speed;
}

// A watcher set in the page before a change is made (arguments element,
// value): once the element's text becomes `value`, window.seenAt holds the
// instant on the system's clock, in milliseconds.
constexpr const char* kWatch = R"(
  const [e, v] = arguments;
  window.seenAt = 0;
  new MutationObserver((_, o) => {
    if (e.textContent === v) { window.seenAt = performance.timeOrigin + performance.now(); o.disconnect(); }
  }).observe(e, {childList: true, characterData: true, subtree: true});
  return 0;)";

// The commands among `commands` that change a locomotive, not the
// questions by which Ferrox follows the box (0x84, 0x8D, 0x8E).
Lines Driving(const Lines& commands) {
  Lines driving;
  for (const std::string& c : commands)
    if (c.rfind("58 84 ", 0) != 0 && c.rfind("58 8D ", 0) != 0 && c.rfind("58 8E ", 0) != 0) driving.push_back(c);
  return driving;
}

// The system's clock now, in seconds, to compare with window.seenAt.
double Seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The throttle of a locomotive, by its name: the roster's, else
// "Locomotive 5".
Element ThrottleOf(Browser& browser, const std::string& name) { return browser.Named("[role=tabpanel]", name); }

// What describes `element` (its aria-describedby): a turnout's state.
Element DescriptionOf(Browser& browser, const Element& element) {
  std::string css = "#";
  css += browser.Attribute(element, "aria-describedby");
  return browser.Find(css);
}

// On a phone: a roster locomotive picked with a tap, driven to 77 by the
// slider and − / +, F12 on, the momentary horn held and let go, and held
// and cancelled by the browser; a turnout thrown, a route set, track power
// switched off with the confirmation and on with a long press; Release.
// The box takes exactly the commands for these, and the page shows what the
// server said. The phone's view is kept as a screenshot.
TEST_P(WebPage, APhoneDrivesALocomotiveSwitchesTurnoutsAndPower) {
  Start(true);
  Browser browser(work_, {});
  Load(browser);
  const std::size_t start = Commands().size();
  const Element power = browser.Named("button", "Track power");
  ASSERT_TRUE(browser.Until("return !arguments[0].disabled", 5s, Json::array({Browser::Ref(power)})));
  browser.Touch(power, 1200ms);
  ASSERT_TRUE(Has(browser, power, "aria-pressed", "true")) << "a long press did not switch track power on";

  browser.Touch(browser.Named("button", "BR 218 003"));
  const Element throttle = ThrottleOf(browser, "BR 218 003");
  const Element slider = browser.Named("input", "Speed", &throttle);
  EXPECT_EQ(browser.Attribute(slider, "max"), "126");
  EXPECT_EQ(browser.Label(slider), "Speed");
  for (const char* name : {"Forward", "Reverse", "Stop", "Emergency stop", "Release", "Headlight", "Horn", "F12", "F28"})
    EXPECT_EQ(browser.Label(browser.Named("button", name, &throttle)), name);
  EXPECT_TRUE(browser.All("button[aria-label=F29]", &throttle).empty());
  ASSERT_EQ(AwaitCommands(start, 2), (Lines{"58 A7 -> 00", "58 84 03 00 -> 0A"}))
      << "power on and the question for locomotive 3";

  DriveTo(browser, throttle, 77, 126);
  // The drag's speeds and the presses', forward, the last one 77 (78 on the
  // wire, where 1 is the emergency stop).
  ASSERT_TRUE(Poll(5s, [&] { return Commands().back() == "58 80 03 00 4E E0 -> 00"; })) << "77 not on the line";
  const Lines driven = AwaitCommands(start + 2, 1);
  ASSERT_FALSE(driven.empty());
  for (const std::string& command : driven)
    EXPECT_TRUE(command.rfind("58 80 03 00 ", 0) == 0 && command.find(" E0 -> 00") == 14) << command;
  EXPECT_EQ(driven.back(), "58 80 03 00 4E E0 -> 00");
  const std::size_t afterDrive = start + 2 + driven.size();
  const Element f12 = browser.Named("button", "F12", &throttle);
  browser.Touch(f12);
  EXPECT_TRUE(Has(browser, f12, "aria-pressed", "true"));

  const Element horn = browser.Named("button", "Horn", &throttle);
  std::size_t before = Commands().size();
  browser.TouchStart(horn);
  EXPECT_TRUE(Has(browser, horn, "aria-pressed", "true")) << "the horn is not on while held";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Commands().size(), before + 1) << "more than the horn's one command while it is held";
  browser.TouchEnd(false);
  EXPECT_TRUE(Has(browser, horn, "aria-pressed", "false")) << "the horn stayed on after the finger lifted";
  browser.TouchStart(horn);
  EXPECT_TRUE(Has(browser, horn, "aria-pressed", "true"));
  browser.TouchEnd(true);
  EXPECT_TRUE(Has(browser, horn, "aria-pressed", "false")) << "the horn stayed on after the touch was cancelled";
  browser.Screenshot(work_ + "/web-phone.png");

  const Element west = browser.Named("button", "Yard:West");
  browser.Touch(west);
  EXPECT_TRUE(Has(browser, DescriptionOf(browser, west), "text", "thrown"));
  browser.Touch(browser.Named("button", "Main to yard"));
  EXPECT_TRUE(Has(browser, DescriptionOf(browser, west), "text", "closed"));
  const Element exit = browser.Named("button", "Main exit");
  EXPECT_TRUE(Has(browser, DescriptionOf(browser, exit), "text", "thrown"));
  AwaitCommands(afterDrive, 11);  // the route's last coil off before power goes off

  browser.Touch(power);
  browser.Touch(browser.Named("button", "Switch off"));
  EXPECT_TRUE(Has(browser, power, "aria-pressed", "false")) << "track power not shown off";
  browser.Touch(power, 1200ms);
  EXPECT_TRUE(Has(browser, power, "aria-pressed", "true")) << "a long press did not switch power on";

  // F12; the horn on and off twice; Yard:West thrown (the coil on, then
  // off), the route's two turnouts, one coil at a time; power off and on.
  EXPECT_EQ(AwaitCommands(afterDrive, 13),
            (Lines{"58 89 03 00 08 -> 00", "58 80 03 00 4E E2 -> 00", "58 80 03 00 4E E0 -> 00",
                   "58 80 03 00 4E E2 -> 00", "58 80 03 00 4E E0 -> 00", "58 90 0C 40 -> 00", "58 90 0C 00 -> 00",
                   "58 90 0C C0 -> 00", "58 90 0C 80 -> 00", "58 90 0D 40 -> 00", "58 90 0D 00 -> 00",
                   "58 A6 -> 00", "58 A7 -> 00"}));
  // Release gives the locomotive back running: nothing goes to the box,
  // also not when the page closes.
  const std::size_t released = Commands().size();
  browser.Touch(browser.Named("button", "Release", &throttle));
  EXPECT_TRUE(browser.Until("return !document.querySelector('[role=tabpanel]')"));
  browser.Open("about:blank");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Driving(AwaitCommands(released, 0)), Lines{}) << "the released locomotive was stopped";

  // No script error, no load that failed, nothing the server's content
  // security policy refused.
  for (const Json& entry : browser.Log("browser")) EXPECT_NE(entry.value("level", ""), "SEVERE") << entry.dump();
}

// Waits until the page (in the browser's current window) has seen `value`
// in the element, watched with kWatch; the time from `since` to the
// page's change, in milliseconds.
double SeenAfter(Browser& browser, double since) {
  if (!browser.Until("return window.seenAt > 0", 10s)) return -1;
  return (browser.Script("return window.seenAt").get<double>() / 1000 - since) * 1000;
}

// On a tablet with a mouse and keys: two throttles side by side, one from
// the roster and one by address; the keyboard drives; a second page and a
// phone hold the same locomotive. The box's own knob and the phone's line
// show on both pages, and nothing is sent to the box for what is only
// told; a function switched on one page shows on the other and the phone.
// A feedback contact the layout names follows the box.
// The tablet's view is kept as a screenshot.
TEST_P(WebPage, PagesAndAPhoneOnOneLocomotiveStayAlike) {
  Start(true);
  PhoneClient phone(phonePort_, "alike");
  ASSERT_FALSE(phone.Await("*10").empty());
  phone.Send("Nalike");
  phone.Send("PPA1");
  Browser browser(work_, {1024, 768, false});
  Load(browser);
  const std::string first = browser.Window();
  browser.Click(browser.Named("button", "BR 218 003"));
  const Element address = browser.Named("input", "Address");
  browser.Click(address);
  browser.Keys("5\n");
  const Element three = ThrottleOf(browser, "BR 218 003");
  const Element five = ThrottleOf(browser, "Locomotive 5");
  const Json shown = browser.Script(
      "return [...arguments].map((e) => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width > 0]; });",
      Json::array({Browser::Ref(three), Browser::Ref(five)}));
  EXPECT_TRUE(shown[0][2].get<bool>() && shown[1][2].get<bool>()) << "both throttles are not shown";
  EXPECT_LT(shown[0][0].get<double>(), shown[1][0].get<double>()) << "the throttles are not side by side";
  EXPECT_EQ(shown[0][1], shown[1][1]) << "the throttles are not side by side";

  // Keys: the arrows step the speed, space stops, a digit switches a function.
  browser.Click(browser.Find("h2", 5s, &three));
  browser.Keys("\xEE\x80\x93\xEE\x80\x93\xEE\x80\x93");  // three times the up arrow
  const Element readout = browser.Find("output", 5s, &three);
  ASSERT_TRUE(Has(browser, readout, "text", "3")) << "the arrow keys did not drive";
  EXPECT_TRUE(Poll(5s, [&] { return Commands().back() == "58 80 03 00 04 E0 -> 00"; }))
      << "speed 3 did not reach the box";
  browser.Keys("0 ");
  EXPECT_TRUE(Has(browser, browser.Named("button", "Headlight", &three), "aria-pressed", "true"));
  EXPECT_TRUE(Has(browser, readout, "text", "0")) << "space did not stop";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Commands().back(), "58 80 03 00 00 F0 -> 00") << "the last command is not the stop, light on";
  // Tab moves to a control, and the focus shows.
  browser.Keys("\xEE\x80\x84");  // the Tab key
  EXPECT_EQ(browser.Script("const e = document.activeElement; return e.matches(':focus-visible') && "
                           "getComputedStyle(e).outlineStyle !== 'none' && parseFloat(getComputedStyle(e).outlineWidth) >= 2"),
            true)
      << "no visible focus after Tab";

  const std::string second = browser.NewWindow();
  browser.SwitchTo(second);
  Load(browser);
  browser.Click(browser.Named("button", "BR 218 003"));
  const Element other = ThrottleOf(browser, "BR 218 003");
  const Element otherReadout = browser.Find("output", 5s, &other);
  phone.Send("MT+S3<;>S3");
  ASSERT_FALSE(phone.Await("MTAS3<;>s1").empty()) << "no acquire";
  phone.Drain();

  std::size_t before = Commands().size();
  browser.Script(kWatch, Json::array({Browser::Ref(otherReadout), "49"}));
  double since = Seconds();
  Operate("loco 3 speed 50");
  const double knob = SeenAfter(browser, since);
  EXPECT_GE(knob, 0) << "the box's knob did not show on the page";
  EXPECT_FALSE(phone.Await("MTAS3<;>V49", 5s).empty()) << "the knob did not reach the phone";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Driving(AwaitCommands(before, 0)), Lines{}) << "something was sent to the box for the knob's change";

  browser.Script(kWatch, Json::array({Browser::Ref(otherReadout), "30"}));
  since = Seconds();
  phone.Send("MTAS3<;>V30");
  const double line = SeenAfter(browser, since);
  EXPECT_GE(line, 0) << "the phone's speed did not show on the page";
  EXPECT_EQ(Driving(AwaitCommands(before, 1)), (Lines{"58 80 03 00 1F F0 -> 00"}))
      << "not the phone's speed 30 alone, forward, with the light on";
  std::printf("[ web page ] the box's knob to the page: %.1f ms; a phone's line to the page: %.1f ms\n", knob, line);
  std::fflush(stdout);

  browser.SwitchTo(first);
  // The layout's contact, live from the box.
  const Element contacts = browser.Find("#contacts");
  EXPECT_TRUE(browser.Until("return arguments[0].textContent === 'Platform 1off'", 5s,
                            Json::array({Browser::Ref(contacts)})))
      << browser.Text(contacts);
  Operate("contact 2.5 on");
  EXPECT_TRUE(browser.Until("return arguments[0].textContent === 'Platform 1on'", 5s,
                            Json::array({Browser::Ref(contacts)})))
      << "the contact did not follow the box: " << browser.Text(contacts);
  const Element f12 = browser.Named("button", "F12", &three);
  browser.Click(f12);
  EXPECT_TRUE(Has(browser, f12, "aria-pressed", "true"));
  EXPECT_TRUE(Has(browser, readout, "text", "30")) << "the first page does not show the phone's speed";
  browser.Screenshot(work_ + "/web-tablet.png");
  browser.SwitchTo(second);
  EXPECT_TRUE(Has(browser, browser.Named("button", "F12", &other), "aria-pressed", "true"))
      << "F12 from the first page did not show on the second";
  EXPECT_TRUE(Has(browser, browser.Named("button", "Headlight", &other), "aria-pressed", "true"));
  EXPECT_FALSE(phone.Await("MTAS3<;>F112", 5s).empty()) << "F12 did not reach the phone";
}

// In P50 the same page offers 14 steps and F0-F4, and a press of + is one
// speed command of the P50 set. The browser asks for German: the page
// speaks it, its controls named in it.
TEST_P(WebPage, InP50ThePageOffers14StepsAndF0ToF4) {
  Start(false);
  Browser browser(work_, {}, "de-DE");
  Load(browser);
  browser.Touch(browser.Named("button", "BR 218 003"));
  const Element throttle = ThrottleOf(browser, "BR 218 003");
  EXPECT_EQ(browser.Attribute(browser.Named("input", "Geschwindigkeit", &throttle), "max"), "14");
  for (const char* name : {"Vorwärts", "Rückwärts", "Halt", "Nothalt", "Freigeben"})
    EXPECT_EQ(browser.Label(browser.Named("button", name, &throttle)), name);
  EXPECT_EQ(browser.Label(browser.Named("button", "Gleisspannung")), "Gleisspannung");
  Lines functions;
  for (const Element& b : browser.All(".functions button", &throttle)) functions.push_back(browser.Label(b));
  EXPECT_EQ(functions, (Lines{"Headlight", "F1", "Horn", "F3", "F4"}));
  const std::size_t before = SimLog(work_ + "/sim.jsonl").AllBytes().size();
  browser.Touch(browser.Named("button", "Schneller", &throttle));
  EXPECT_TRUE(Has(browser, browser.Find("output", 5s, &throttle), "text", "1"));
  Bytes bytes = SimLog(work_ + "/sim.jsonl").WaitForBytes(before + 2);
  EXPECT_EQ(Hex(Bytes(bytes.begin() + long(before), bytes.end())), "01 03") << "speed 1 of locomotive 3, the light off";

  // The horn held while the page is hidden: it ends at once.
  const Element horn = browser.Named("button", "Horn", &throttle);
  browser.TouchStart(horn);
  EXPECT_TRUE(Has(browser, horn, "aria-pressed", "true"));
  browser.Minimize();
  EXPECT_TRUE(browser.Until("return document.hidden"));
  bytes = SimLog(work_ + "/sim.jsonl").WaitForBytes(before + 2 + 4);
  EXPECT_EQ(Hex(Bytes(bytes.begin() + long(before) + 2, bytes.end())), "42 03 40 03")
      << "F2 on, then off when the page was hidden";
  browser.Restore();
  browser.TouchEnd(false);
  EXPECT_TRUE(Has(browser, horn, "aria-pressed", "false"));
}

// The page's connection cut mid-drive: the server stops the train, the page
// shows that it lost the connection, and once the network is back it takes
// the locomotive again and shows the truth, the box's knob's change made
// meanwhile. Then, left alone, its heartbeat keeps it connected.
TEST_P(WebPage, ACutConnectionStopsTheTrainAndThePageTakesItBack) {
  Start(true);
  Operate("power on");
  Browser browser(work_, {});
  CutLine line(webPort_);
  Load(browser, line.port());
  browser.Touch(browser.Named("button", "BR 218 003"));
  const Element throttle = ThrottleOf(browser, "BR 218 003");
  const Element faster = browser.Named("button", "Faster", &throttle);
  for (int i = 0; i < 3; ++i) browser.Touch(faster);
  ASSERT_TRUE(Poll(5s, [&] { return Commands().back() == "58 80 03 00 04 E0 -> 00"; })) << "speed 3 not on the line";
  const Element banner = browser.Find("[role=alert]");
  EXPECT_EQ(browser.Attribute(banner, "hidden"), "true");

  const std::size_t before = Commands().size();
  line.Cut();
  EXPECT_EQ(AwaitCommands(before, 1), (Lines{"58 80 03 00 00 E0 -> 00"})) << "the train was not stopped";
  EXPECT_TRUE(browser.Until("return !arguments[0].hidden", 5s, Json::array({Browser::Ref(banner)})))
      << "no banner for the lost connection";
  Operate("loco 3 speed 50");
  const Element readout = browser.Find("output", 5s, &throttle);
  EXPECT_TRUE(Has(browser, readout, "text", "3")) << "the page shows what it knew while it cannot know better";

  line.Mend();
  EXPECT_TRUE(Has(browser, readout, "text", "49", 15s)) << "the page did not take the locomotive back";
  EXPECT_TRUE(browser.Until("return arguments[0].hidden", 5s, Json::array({Browser::Ref(banner)})));
  EXPECT_EQ(browser.Property(browser.Named("input", "Speed", &throttle), "value"), "49");
  browser.Touch(faster);
  EXPECT_TRUE(Has(browser, readout, "text", "50"));
  EXPECT_TRUE(Poll(5s, [&] { return Commands().back() == "58 80 03 00 33 E0 -> 00"; })) << "the page does not drive again";

  // Left alone past the server's 10 seconds of silence: the page's
  // heartbeat keeps it, and its train runs on.
  const std::size_t driving = Commands().size();
  std::this_thread::sleep_for(11500ms);
  EXPECT_EQ(Driving(AwaitCommands(driving, 0)), Lines{}) << "the page fell silent and its train was stopped";
  EXPECT_TRUE(browser.Script("return arguments[0].hidden", Json::array({Browser::Ref(banner)})).get<bool>());
}

// With an access code the page only watches: it asks for the code, shows
// the locomotive it takes, and the box hears nothing for a press; a wrong
// code is told and changes nothing; the right one lets the page drive. The
// box's refusal of a locomotive held by another device is shown.
TEST_P(WebPage, WithoutTheAccessCodeThePageOnlyWatches) {
  std::filesystem::create_directories(work_ + "/config/Ferrox");
  std::ofstream(work_ + "/config/Ferrox/web-access-code") << "platform-9\n";
  Start(true);
  Operate("power on");
  Browser browser(work_, {});
  Load(browser);
  const Element code = browser.Named("input", "Access code");
  EXPECT_TRUE(browser.Until("return arguments[0].checkVisibility()", 5s, Json::array({Browser::Ref(code)})))
      << "the page does not ask for the access code";
  const Element power = browser.Named("button", "Track power");
  EXPECT_EQ(browser.Property(power, "disabled"), true);
  browser.Touch(browser.Named("button", "BR 218 003"));
  const Element throttle = ThrottleOf(browser, "BR 218 003");
  const Element readout = browser.Find("output", 5s, &throttle);
  const std::size_t before = Commands().size();
  browser.Touch(browser.Named("button", "Faster", &throttle));
  const Element notices = browser.Find("[role=log]");
  EXPECT_TRUE(browser.Until("return arguments[0].textContent.includes('access code')", 5s,
                            Json::array({Browser::Ref(notices)})))
      << "the refusal is not shown";
  EXPECT_TRUE(Has(browser, readout, "text", "0")) << "the page shows a speed the server did not take";

  browser.Touch(code);
  browser.Keys("platform-8\n");
  EXPECT_TRUE(browser.Until("return arguments[0].textContent.includes('not the access code')", 5s,
                            Json::array({Browser::Ref(notices)})))
      << "the wrong code is not told: " << browser.Text(notices);
  EXPECT_EQ(Driving(AwaitCommands(before, 0)), Lines{}) << "the box heard a page without the code";

  std::this_thread::sleep_for(1100ms);  // the pause after a wrong code
  browser.Touch(code);
  browser.Keys("platform-9\n");
  EXPECT_TRUE(browser.Until("return !arguments[0].checkVisibility()", 5s, Json::array({Browser::Ref(code)})));
  EXPECT_EQ(browser.Property(power, "disabled"), false);
  browser.Touch(browser.Named("button", "Faster", &throttle));
  EXPECT_TRUE(Has(browser, readout, "text", "1"));
  EXPECT_EQ(Driving(AwaitCommands(before, 1)), (Lines{"58 80 03 00 02 E0 -> 00"}));

  // The box's refusal, told on the page: another device holds 5, and the
  // speed shown stays the server's.
  Operate("fault busy 5 on");
  browser.Touch(browser.Named("button", "Add locomotive"));
  browser.Touch(browser.Named("input", "Address"));
  browser.Keys("5\n");
  const Element five = ThrottleOf(browser, "Locomotive 5");
  browser.Touch(browser.Named("button", "Faster", &five));
  EXPECT_TRUE(browser.Until("return arguments[0].textContent.includes('Another device holds locomotive 5')", 5s,
                            Json::array({Browser::Ref(notices)})))
      << "the box's refusal is not shown: " << browser.Text(notices);
  EXPECT_TRUE(Has(browser, browser.Find("output", 5s, &five), "text", "0"));

  // A phone shows one throttle at a time; its tab brings the other back.
  constexpr const char* kShown = "return arguments[0].checkVisibility() && !arguments[1].checkVisibility()";
  EXPECT_TRUE(browser.Until(kShown, 5s, Json::array({Browser::Ref(five), Browser::Ref(throttle)})));
  browser.Touch(browser.Named("[role=tab]", "BR 218 003"));
  EXPECT_TRUE(browser.Until(kShown, 5s, Json::array({Browser::Ref(throttle), Browser::Ref(five)})))
      << "the tab did not show its throttle alone";
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Native, WebPage, ::testing::Values(Program::Native));

}  // namespace ferrox::e2e
