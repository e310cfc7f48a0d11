// A seeded random walk of user actions against the real program, checked
// against a model of the panel and the command station written here, from
// the rules of the command set: after every action the panel must show
// what the model shows, and each simulated command station must have
// received exactly the bytes that the model predicts for it.
//
// FERROX_E2E_SEED replays a run (the seed is printed at the start);
// FERROX_E2E_ACTIONS changes the number of actions (default 500).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "panel/control_ids.h"
#include "tests/e2e/harness/panel_test.h"

namespace ferrox::e2e {
namespace {

constexpr int kStepMax = 14;
constexpr int kAddressMax = 99;
constexpr int kPortWithNoDevice = 4;
constexpr char kPortErrorCaption[] = "Serial port error...";
constexpr char kExitCaption[] = "Are you sure?";

// The panel and the line as the user's actions leave them.
struct Model {
  bool f[4] = {};
  bool function = false;
  int chosenPort = 1;
  int openPort = 0;  // none until a Start succeeds
  int step = 0;
  int address = 1;
  std::optional<std::string> speedBox = "";  // unknown once the user has typed into it
  std::string addressLabel = "1";
  std::map<int, Bytes> received;  // per port

  int FunctionBit() const { return function ? 16 : 0; }
  void Write(const Bytes& bytes) {
    if (openPort) received[openPort].insert(received[openPort].end(), bytes.begin(), bytes.end());
  }
  void SendSpeed() { Write({(step + FunctionBit()) % 256, address}); }
  void SendFunctions() {
    Write({64 + (f[0] ? 1 : 0) + (f[1] ? 2 : 0) + (f[2] ? 4 : 0) + (f[3] ? 8 : 0), address});
  }
  // Direction carries the light bit, so that reversing keeps the light.
  void SendDirection() { Write({15 + FunctionBit(), address}); }
  void MoveSlider(int to) {
    step = to;
    speedBox = std::to_string(step);
    SendSpeed();
  }

  PanelState Shown(const PanelState& actual) const {
    PanelState s;
    s.f1 = f[0];
    s.f2 = f[1];
    s.f3 = f[2];
    s.f4 = f[3];
    s.function = function;
    s.ports = std::to_string(chosenPort);
    s.slider = step;
    s.speedBox = speedBox.value_or(actual.speedBox);
    s.address = addressLabel;
    return s;
  }
};

// a + b; written out, as GCC 12 warns wrongly about "literal" + string.
std::string Cat(std::string a, const std::string& b) {
  a += b;
  return a;
}

uint64_t SeedFromEnvironment() {
  if (const char* text = std::getenv("FERROX_E2E_SEED")) return std::strtoull(text, nullptr, 0);
  return (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
}

int ActionsFromEnvironment() {
  const char* text = std::getenv("FERROX_E2E_ACTIONS");
  return text ? std::max(1, std::atoi(text)) : 500;
}

class PanelModel : public PanelTest {
 protected:
  // One user action: what it is called in the log, and what it does to the
  // program and to the model.
  struct Action {
    int weight;
    std::function<std::string()> run;
  };

  int Random(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::string SliderKey() {
    static const char* const keys[] = {"right", "left", "up", "down", "pgup", "pgdn", "home", "end"};
    std::string key = keys[Random(0, 7)];
    int to = model_.step;
    if (key == "right" || key == "down") to = std::min(kStepMax, to + 1);
    if (key == "left" || key == "up") to = std::max(0, to - 1);
    if (key == "pgdn") to = std::min(kStepMax, to + pageSize_);
    if (key == "pgup") to = std::max(0, to - pageSize_);
    if (key == "home") to = 0;
    if (key == "end") to = kStepMax;
    driver().Do("focusslider");
    Keys(key);
    // Each key the slider reports sends one Speed command; at an end of the
    // range, where the thumb stays, only a slider that reports every key
    // sends one (with the same step).
    if (to != model_.step || traits().sliderReportsKeysAtTheEnds) model_.MoveSlider(to);
    return "slider key " + key;
  }

  std::string Drag() {
    std::string positions;
    int at = model_.step;
    for (int n = Random(1, 4); n > 0; --n) {
      int to = Random(0, kStepMax - 1);
      if (to >= at) ++to;  // every move changes the position
      if (!positions.empty()) positions += ' ';
      positions += std::to_string(to);
      at = to;
    }
    std::string seen = driver().Do("drag " + positions);
    if (seen != positions) throw DriverError("the slider reported " + seen + " for " + positions);
    std::istringstream each(positions);
    for (int p; each >> p;) model_.MoveSlider(p);
    return "drag " + positions;
  }

  std::string Type() {
    std::string digits;
    for (int n = Random(1, 3); n > 0; --n) digits += static_cast<char>('0' + Random(0, 9));
    Click(IDC_SPEED_VALUE);
    driver().Do("type " + digits);
    for (size_t i = 0; i < digits.size(); ++i) model_.SendSpeed();
    model_.speedBox.reset();
    return "type " + digits;
  }

  std::string Start() {
    Click(IDC_START);
    model_.openPort = 0;
    if (model_.chosenPort == kPortWithNoDevice) {
      std::string box = driver().Do("msgbox 20000 " + std::string(kPortErrorCaption));
      if (Field(box, "count") != "1") throw DriverError("port message shown more than once");
      driver().Do("answer 1 " + std::string(kPortErrorCaption));
      return "start COM" + std::to_string(model_.chosenPort) + " (no device)";
    }
    if (driver().Do("boxes " + std::string(kPortErrorCaption)) != "0")
      throw DriverError("port message for a port with a device");
    model_.openPort = model_.chosenPort;
    model_.Write({96});
    return "start COM" + std::to_string(model_.chosenPort);
  }

  std::vector<Action> Actions() {
    std::vector<Action> actions;
    for (int k = 0; k < 4; ++k)
      actions.push_back({3, [this, k] {
                           Click(IDC_F1 + k);
                           model_.f[k] = !model_.f[k];
                           model_.SendFunctions();
                           return Cat("F", std::to_string(k + 1));
                         }});
    actions.push_back({4, [this] {
                         Click(IDC_FUNCTION);
                         model_.function = !model_.function;
                         model_.SendSpeed();
                         return std::string("Function");
                       }});
    actions.push_back({5, [this] {
                         Click(IDC_DIRECTION);
                         model_.SendDirection();
                         return std::string("Direction");
                       }});
    actions.push_back({3, [this] {
                         Click(IDC_STOP);
                         model_.Write({97});
                         return std::string("Stop!");
                       }});
    actions.push_back({5, [this] { return Start(); }});
    actions.push_back({6, [this] {
                         static const int ids[] = {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4};
                         int port = Random(1, 4);
                         Click(ids[port - 1]);
                         model_.chosenPort = port;
                         return "choose COM" + std::to_string(port);
                       }});
    for (int direction : {+1, -1})
      actions.push_back({direction > 0 ? 5 : 4, [this, direction] {
                           int n = Random(1, 12);
                           for (int i = 0; i < n; ++i) {
                             Click(direction > 0 ? IDC_ADDRESS_UP : IDC_ADDRESS_DOWN);
                             model_.address = std::clamp(model_.address + direction, 1, kAddressMax);
                           }
                           model_.addressLabel = Cat(" ", std::to_string(model_.address));
                           return std::string(direction > 0 ? "address up x" : "address down x") +
                                  std::to_string(n);
                         }});
    actions.push_back({12, [this] { return SliderKey(); }});
    actions.push_back({6, [this] { return Drag(); }});
    actions.push_back({4, [this] { return Type(); }});
    actions.push_back({1, [this] {
                         Keys("esc");
                         return std::string("Esc");
                       }});
    actions.push_back({1, [this] {
                         driver().Do("focusslider");
                         Keys("enter");
                         return std::string("Enter on the slider");
                       }});
    actions.push_back({1, [this] {
                         Click(IDC_EXIT);
                         driver().Do("msgbox 20000 " + std::string(kExitCaption));
                         driver().Do("answer 2 " + std::string(kExitCaption));
                         return std::string("Exit, Cancel");
                       }});
    return actions;
  }

  // Every station has received exactly what the model predicts.
  void ExpectReceived(const std::string& when) {
    for (int port : {1, 2, 3}) {
      const Bytes& want = model_.received[port];
      Bytes got = com(port).WaitForBytes(want.size());
      EXPECT_TRUE(got == want) << "COM" << port << " " << when << ": "
                               << Difference(port, got, want);
    }
  }

  // Where two byte streams part, and the action that wrote the first byte
  // that differs.
  std::string Difference(int port, const Bytes& got, const Bytes& want) const {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    std::string action = "after the last action";
    for (const auto& [name, sizes] : done_) {
      auto size = sizes.find(port);
      if (size != sizes.end() && size->second > at) {
        action = "from action " + name;
        break;
      }
    }
    auto window = [&](const Bytes& bytes) {
      std::string text;
      for (size_t i = at >= 4 ? at - 4 : 0; i < bytes.size() && i < at + 8; ++i)
        text += (i == at ? " [" : " ") + std::to_string(bytes[i]) + (i == at ? "]" : "");
      return text;
    };
    return "first difference at byte " + std::to_string(at) + " (" + action + "); received" +
           window(got) + " ...; predicted" + window(want) + " ... (" +
           std::to_string(got.size()) + " and " + std::to_string(want.size()) + " bytes)";
  }

  std::mt19937_64 rng_;
  Model model_;
  // Each action done, with the bytes predicted per port once it was done.
  std::vector<std::pair<std::string, std::map<int, size_t>>> done_;
  int pageSize_ = 0;
};

TEST_P(PanelModel, RandomUserActionsGiveExactlyThePredictedBytes) {
  const uint64_t seed = SeedFromEnvironment();
  const int count = ActionsFromEnvironment();
  std::cout << "[ SEED     ] FERROX_E2E_SEED=" << seed << " (" << count << " actions, "
            << traits().file << ")" << std::endl;
  RecordProperty("seed", std::to_string(seed));
  rng_.seed(seed);

  Open({.simulatedPorts = {1, 2, 3}, .portsWithoutDevice = {kPortWithNoDevice}});
  pageSize_ = IntField(driver().Do("slider"), "page");
  ASSERT_GT(pageSize_, 0);

  std::vector<Action> actions = Actions();
  std::vector<int> weights;
  for (const Action& a : actions) weights.push_back(a.weight);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());

  std::deque<std::string> recent;
  auto history = [&] {
    std::string text = "seed " + std::to_string(seed) + "; last actions:";
    for (const std::string& r : recent) text += "\n  " + r;
    return text;
  };
  for (int i = 1; i <= count; ++i) {
    std::string done = std::to_string(i) + ": ";
    try {
      done += actions[pick(rng_)].run();
    } catch (const std::exception& e) {
      FAIL() << "action " << i << ": " << e.what() << "\n" << history();
    }
    std::map<int, size_t> sizes;
    for (const auto& [port, bytes] : model_.received) sizes[port] = bytes.size();
    done_.emplace_back(done, sizes);
    recent.push_back(done);
    if (recent.size() > 12) recent.pop_front();
    PanelState actual;
    try {
      actual = State();
    } catch (const std::exception& e) {
      FAIL() << "after " << done << ": " << e.what() << "\n" << history();
    }
    ASSERT_EQ(actual, model_.Shown(actual)) << history();
    if (i % 50 == 0) {
      ExpectReceived("after action " + std::to_string(i));
      if (HasFailure()) FAIL() << history();
    }
  }
  ExpectReceived("at the end");
  for (int port : {1, 2, 3}) {
    if (model_.received[port].empty()) continue;
    EXPECT_EQ(com(port).Line(), "2400 8N2") << "COM" << port;
  }
  if (HasFailure()) ADD_FAILURE() << history();
}

FERROX_E2E_BOTH_PROGRAMS(PanelModel);

}  // namespace
}  // namespace ferrox::e2e
