#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/turnouts/coil_queue.h"
#include "throttle/layout_file.h"

namespace ferrox {

// The WiThrottle lines about the layout: pure functions of the layout and
// the turnouts' states. Each line is returned without its line end. Names
// come from a checked layout file, so they hold no separator and no
// control character.

// The turnout screen's titles and state names, sent to every phone.
std::string TurnoutTitlesLine();
// The turnouts in file order: "PTL]\[12}|{Yard:West}|{1]\[13}|{Main exit}|{2".
// Each turnout's system name is its address. Empty when there are none: no
// line is then sent.
std::string TurnoutListLine(const std::vector<LayoutTurnout>& turnouts,
                            const std::function<TurnoutState(int)>& stateOf);
// The route screen's titles, sent to every phone.
std::string RouteTitlesLine();
// The routes in file order, "R1", "R2", ... with their names and no state.
// Empty when there are none.
std::string RouteListLine(const std::vector<LayoutRoute>& routes);
// The roster: "RL2]\[BR 218 003}|{3}|{S]\[...", S for addresses below
// 128, L above; "RL0" for none.
std::string RosterLine(const std::vector<LayoutLoco>& locomotives);
// A turnout's state for every phone: "PTA412".
std::string TurnoutStateLine(int address, TurnoutState state);
// The number that the protocol gives a state: 1 unknown, 2 closed, 4 thrown.
int TurnoutStateCode(TurnoutState state);
// A locomotive's function labels for the throttle `letter` holding it by
// `key` as the phone wrote it ("L3"): "M0LL3<;>]\[Headlight]\[Bell]\[..." with
// 29 entries, F0 to F28, empty where the layout names none.
std::string FunctionLabelsLine(char letter, std::string_view key, const LayoutLoco& loco);
// "R1" for the first route.
std::string RouteSystemName(std::size_t index);

// A phone's turnout command: PTAC<address> closes, PTAT<address> throws,
// PTA2<address> toggles.
enum class TurnoutAction { Close, Throw, Toggle };

// A parsed turnout or route command. When `error` is set the line is not
// used and the phone is told "HM" and the error; nothing of the phone's line
// but a checked number is in it.
struct TurnoutRequest {
  TurnoutAction action = TurnoutAction::Toggle;
  int address = 0;
  std::string error;
};

struct RouteRequest {
  std::size_t index = 0;  // into the layout's routes
  std::string error;
};

// Reads "PTAC12", "PTAT12" or "PTA212": the address is any turnout address
// of the command set (1 to `maxAddress`) in decimal, listed in the layout or
// not (a phone's manual entry sends the bare number).
TurnoutRequest ParseTurnoutRequest(std::string_view line, int maxAddress);
// A request to act on the turnout at `address`, any turnout address of the
// command set (1 to `maxAddress`), listed in the layout or not; out of range
// it holds the error that says so.
TurnoutRequest TurnoutRequestFor(TurnoutAction action, long long address, int maxAddress);
// Reads "PRA2R1": set the first route. Routes have no other state.
RouteRequest ParseRouteRequest(std::string_view line, std::size_t routeCount);
// The command a request makes of a turnout that will stand `target` once
// what waits is sent: a toggle throws a closed turnout and closes a thrown
// or unknown one.
TurnoutCommand CommandOf(const TurnoutRequest& request, TurnoutState target);

// What a phone's function button does: `force` for its "f" (set as told),
// else its "F" with `pressed` true for the press (F1<n>) and false for the
// release (F0<n>). A momentary function is on while the button is held;
// any other toggles from `now` on the press and ignores the release.
// Returns the function's new state, or nothing when the line changes
// nothing.
std::optional<bool> FunctionAfterButton(bool force, bool pressed, bool momentary, bool now);

}  // namespace ferrox
