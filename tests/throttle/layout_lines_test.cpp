// The phone lines about the layout, as the WiThrottle protocol writes them.

#include "throttle/layout_lines.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ferrox {
namespace {

Layout Example() {
  Layout layout;
  LayoutLoco loco{"BR 218 003", 3, {}};
  loco.functions[0].name = "Headlight";
  loco.functions[1].name = "Bell";
  loco.functions[2] = {"Horn", true};
  loco.functions[28].name = "Last";
  layout.locomotives = {loco, LayoutLoco{"V 200", 128, {}}};
  layout.turnouts = {{"Yard:West", 12}, {"Main exit", 13}, {"Shed", 2047}};
  layout.routes = {{"Main to yard", {{12, true}, {13, false}}}, {"Shed road", {{2047, true}}}};
  return layout;
}

TEST(LayoutLines, TitlesAreFixed) {
  EXPECT_EQ(TurnoutTitlesLine(),
            "PTT]\\[Turnouts}|{Turnout]\\[Closed}|{2]\\[Thrown}|{4]\\[Unknown}|{1]\\[Inconsistent}|{8");
  EXPECT_EQ(RouteTitlesLine(), "PRT]\\[Routes}|{Route]\\[Active}|{2]\\[Inactive}|{4");
}

TEST(LayoutLines, ListsInFileOrderWithStates) {
  const Layout layout = Example();
  const std::map<int, TurnoutState> states{{12, TurnoutState::Thrown}, {13, TurnoutState::Closed}};
  const auto stateOf = [&](int address) {
    const auto found = states.find(address);
    return found == states.end() ? TurnoutState::Unknown : found->second;
  };
  EXPECT_EQ(TurnoutListLine(layout.turnouts, stateOf),
            "PTL]\\[12}|{Yard:West}|{4]\\[13}|{Main exit}|{2]\\[2047}|{Shed}|{1");
  EXPECT_EQ(RouteListLine(layout.routes), "PRL]\\[R1}|{Main to yard}|{]\\[R2}|{Shed road}|{");
  EXPECT_EQ(RosterLine(layout.locomotives), "RL2]\\[BR 218 003}|{3}|{S]\\[V 200}|{128}|{L");
}

// Without turnouts or routes no list line is sent at all; the roster line
// is then RL0, as before there was a layout.
TEST(LayoutLines, EmptyLayoutSendsNoLists) {
  const Layout empty;
  EXPECT_EQ(TurnoutListLine(empty.turnouts, [](int) { return TurnoutState::Unknown; }), "");
  EXPECT_EQ(RouteListLine(empty.routes), "");
  EXPECT_EQ(RosterLine(empty.locomotives), "RL0");
}

TEST(LayoutLines, RosterMarksShortAndLongAddresses) {
  EXPECT_EQ(RosterLine({{"A", 127, {}}}), "RL1]\\[A}|{127}|{S");
  EXPECT_EQ(RosterLine({{"B", 128, {}}}), "RL1]\\[B}|{128}|{L");
}

TEST(LayoutLines, StateLinesCarryTheStateCode) {
  EXPECT_EQ(TurnoutStateLine(12, TurnoutState::Thrown), "PTA412");
  EXPECT_EQ(TurnoutStateLine(12, TurnoutState::Closed), "PTA212");
  EXPECT_EQ(TurnoutStateLine(2047, TurnoutState::Unknown), "PTA12047");
}

// 29 entries, each after its own separator, empty where unnamed; the key as
// the phone wrote it.
TEST(LayoutLines, FunctionLabelsHaveAnEntryForEachFunction) {
  std::string expected = "M0LL3<;>]\\[Headlight]\\[Bell]\\[Horn";
  for (int f = 3; f <= 27; ++f) expected += "]\\[";
  expected += "]\\[Last";
  EXPECT_EQ(FunctionLabelsLine('0', "L3", Example().locomotives[0]), expected);

  std::string unnamed = "MTLS128<;>";
  for (int f = 0; f <= 28; ++f) unnamed += "]\\[";
  EXPECT_EQ(FunctionLabelsLine('T', "S128", Example().locomotives[1]), unnamed);
}

TEST(LayoutLines, ParsesTurnoutRequests) {
  struct Case {
    const char* line;
    int maxAddress;
    TurnoutAction action;
    int address;
    const char* error;
  };
  const Case cases[] = {
      {"PTAC12", 255, TurnoutAction::Close, 12, ""},
      {"PTAT12", 255, TurnoutAction::Throw, 12, ""},
      {"PTA212", 255, TurnoutAction::Toggle, 12, ""},
      {"PTAT255", 255, TurnoutAction::Throw, 255, ""},
      {"PTAT1", 255, TurnoutAction::Throw, 1, ""},
      {"PTAT0012", 255, TurnoutAction::Throw, 12, ""},  // a phone's manual entry, as its number
      {"PTAT2047", 2047, TurnoutAction::Throw, 2047, ""},
      {"PTAT256", 255, TurnoutAction::Throw, 0, "Ferrox switches turnouts 1 to 255 only; 256 is not one of them."},
      {"PTAT0", 255, TurnoutAction::Throw, 0, "Ferrox switches turnouts 1 to 255 only; 0 is not one of them."},
      {"PTAT2048", 2047, TurnoutAction::Throw, 0, "Ferrox switches turnouts 1 to 2047 only; 2048 is not one of them."},
      {"PTAT12345", 255, TurnoutAction::Throw, 0, "A turnout is named by its number, 1 to 255."},
      {"PTATLT12", 255, TurnoutAction::Throw, 0, "A turnout is named by its number, 1 to 255."},
      {"PTAT", 255, TurnoutAction::Throw, 0, "A turnout is named by its number, 1 to 255."},
      {"PTAT-1", 255, TurnoutAction::Throw, 0, "A turnout is named by its number, 1 to 255."},
      {"PTAT12 ", 255, TurnoutAction::Throw, 0, "A turnout is named by its number, 1 to 255."},
      {"PTAX12", 255, TurnoutAction::Toggle, 0, "Ferrox understands PTAC, PTAT and PTA2 with a turnout number, 1 to 255."},
      {"PTA412", 255, TurnoutAction::Toggle, 0, "Ferrox understands PTAC, PTAT and PTA2 with a turnout number, 1 to 255."},
      {"PTA", 255, TurnoutAction::Toggle, 0, "Ferrox understands PTAC, PTAT and PTA2 with a turnout number, 1 to 255."},
  };
  for (const Case& c : cases) {
    const TurnoutRequest request = ParseTurnoutRequest(c.line, c.maxAddress);
    EXPECT_EQ(request.error, c.error) << c.line;
    if (request.error.empty()) {
      EXPECT_EQ(request.action, c.action) << c.line;
      EXPECT_EQ(request.address, c.address) << c.line;
    }
  }
}

TEST(LayoutLines, ParsesRouteRequests) {
  struct Case {
    const char* line;
    std::size_t routes;
    std::size_t index;
    const char* error;
  };
  const Case cases[] = {
      {"PRA2R1", 2, 0, ""},
      {"PRA2R2", 2, 1, ""},
      {"PRA2R3", 2, 0, "No such route: the routes are R1 to R2."},
      {"PRA2R0", 2, 0, "No such route: the routes are R1 to R2."},
      {"PRA2R", 2, 0, "No such route: the routes are R1 to R2."},
      {"PRA2Main to yard", 2, 0, "No such route: the routes are R1 to R2."},
      {"PRA2R1", 0, 0, "The layout has no routes."},
      {"PRA4R1", 2, 0, "A route can only be set (PRA2 and its name)."},
      {"PRA", 2, 0, "A route can only be set (PRA2 and its name)."},
  };
  for (const Case& c : cases) {
    const RouteRequest request = ParseRouteRequest(c.line, c.routes);
    EXPECT_EQ(request.error, c.error) << c.line;
    if (request.error.empty()) {
      EXPECT_EQ(request.index, c.index) << c.line;
    }
  }
}

// A toggle starts from where the turnout will stand: unknown and thrown
// become closed, closed becomes thrown. Close and throw ignore it.
TEST(LayoutLines, ToggleStartsFromTheTarget) {
  const TurnoutRequest toggle{TurnoutAction::Toggle, 12, ""};
  EXPECT_EQ(CommandOf(toggle, TurnoutState::Unknown), (TurnoutCommand{12, false}));
  EXPECT_EQ(CommandOf(toggle, TurnoutState::Thrown), (TurnoutCommand{12, false}));
  EXPECT_EQ(CommandOf(toggle, TurnoutState::Closed), (TurnoutCommand{12, true}));
  EXPECT_EQ(CommandOf({TurnoutAction::Throw, 12, ""}, TurnoutState::Thrown), (TurnoutCommand{12, true}));
  EXPECT_EQ(CommandOf({TurnoutAction::Close, 12, ""}, TurnoutState::Closed), (TurnoutCommand{12, false}));
}

// A momentary function follows the button; a latching one toggles on the
// press only; "f" sets either as told.
TEST(LayoutLines, FunctionButtons) {
  struct Case {
    bool force, pressed, momentary, now;
    std::optional<bool> after;
  };
  const Case cases[] = {
      {false, true, true, false, true},     // Horn pressed: on
      {false, false, true, true, false},    // Horn released: off
      {false, true, true, true, true},      // pressed again while on: stays on
      {false, true, false, false, true},    // Bell pressed: toggles on
      {false, true, false, true, false},    // pressed again: toggles off
      {false, false, false, true, std::nullopt},  // released: nothing
      {true, true, false, true, true},      // forced on
      {true, false, false, true, false},    // forced off
      {true, false, true, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FunctionAfterButton(c.force, c.pressed, c.momentary, c.now), c.after)
        << c.force << c.pressed << c.momentary << c.now;
}

}  // namespace
}  // namespace ferrox
