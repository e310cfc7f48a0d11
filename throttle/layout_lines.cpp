#include "throttle/layout_lines.h"

#include "language/translate.h"

namespace ferrox {
namespace {

constexpr std::string_view kEntry = "]\\[";  // between the entries of a list
constexpr std::string_view kField = "}|{";   // between the fields of an entry
constexpr std::size_t kMaxDigits = 4;        // 2047, P50X's highest turnout

// A decimal number of 1 to kMaxDigits digits.
bool ParseDecimal(std::string_view text, int& value) {
  if (text.empty() || text.size() > kMaxDigits) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

int TurnoutStateCode(TurnoutState state) {
  switch (state) {
    case TurnoutState::Closed: return 2;
    case TurnoutState::Thrown: return 4;
    case TurnoutState::Unknown: break;
  }
  return 1;
}

std::string TurnoutTitlesLine() {
  std::string line = "PTT";
  for (std::string_view entry : {"Turnouts}|{Turnout", "Closed}|{2", "Thrown}|{4", "Unknown}|{1",
                                 "Inconsistent}|{8"})
    line.append(kEntry).append(entry);
  return line;
}

std::string TurnoutListLine(const std::vector<LayoutTurnout>& turnouts,
                            const std::function<TurnoutState(int)>& stateOf) {
  if (turnouts.empty()) return {};
  std::string line = "PTL";
  for (const LayoutTurnout& turnout : turnouts) {
    line.append(kEntry).append(std::to_string(turnout.address));
    line.append(kField).append(turnout.name);
    line.append(kField).append(std::to_string(TurnoutStateCode(stateOf(turnout.address))));
  }
  return line;
}

std::string RouteTitlesLine() {
  std::string line = "PRT";
  for (std::string_view entry : {"Routes}|{Route", "Active}|{2", "Inactive}|{4"})
    line.append(kEntry).append(entry);
  return line;
}

std::string RouteSystemName(std::size_t index) {
  std::string name(1, 'R');
  name += std::to_string(index + 1);
  return name;
}

std::string RouteListLine(const std::vector<LayoutRoute>& routes) {
  if (routes.empty()) return {};
  std::string line = "PRL";
  for (std::size_t i = 0; i < routes.size(); ++i) {
    line.append(kEntry).append(RouteSystemName(i));
    line.append(kField).append(routes[i].name);
    line.append(kField);  // routes carry no state
  }
  return line;
}

std::string RosterLine(const std::vector<LayoutLoco>& locomotives) {
  std::string line = "RL" + std::to_string(locomotives.size());
  for (const LayoutLoco& loco : locomotives) {
    line.append(kEntry).append(loco.name);
    line.append(kField).append(std::to_string(loco.address));
    line.append(kField).append(loco.address < 128 ? "S" : "L");
  }
  return line;
}

std::string TurnoutStateLine(int address, TurnoutState state) {
  return "PTA" + std::to_string(TurnoutStateCode(state)) + std::to_string(address);
}

std::string FunctionLabelsLine(char letter, std::string_view key, const LayoutLoco& loco) {
  std::string line = "M";
  line += letter;
  line += 'L';
  line.append(key).append("<;>");
  for (const LayoutFunction& function : loco.functions) line.append(kEntry).append(function.name);
  return line;
}

TurnoutRequest ParseTurnoutRequest(std::string_view line, int maxAddress) {
  TurnoutRequest request;
  const std::string range = std::to_string(maxAddress);
  if (line.size() < 4 || line.substr(0, 3) != "PTA" ||
      (line[3] != 'C' && line[3] != 'T' && line[3] != '2')) {
    request.error = Fill(Tr("Ferrox understands PTAC, PTAT and PTA2 with a turnout number, 1 to %1."), {range});
    return request;
  }
  request.action = line[3] == 'C'   ? TurnoutAction::Close
                   : line[3] == 'T' ? TurnoutAction::Throw
                                    : TurnoutAction::Toggle;
  int address = 0;
  if (!ParseDecimal(line.substr(4), address)) {
    request.error = Fill(Tr("A turnout is named by its number, 1 to %1."), {range});
    return request;
  }
  return TurnoutRequestFor(request.action, address, maxAddress);
}

TurnoutRequest TurnoutRequestFor(TurnoutAction action, long long address, int maxAddress) {
  TurnoutRequest request;
  request.action = action;
  if (address < 1 || address > maxAddress) {
    request.error = Fill(Tr("Ferrox switches turnouts 1 to %1 only; %2 is not one of them."),
                         {std::to_string(maxAddress), std::to_string(address)});
    return request;
  }
  request.address = int(address);
  return request;
}

RouteRequest ParseRouteRequest(std::string_view line, std::size_t routeCount) {
  RouteRequest request;
  if (line.size() < 4 || line.substr(0, 3) != "PRA" || line[3] != '2') {
    request.error = Tr("A route can only be set (PRA2 and its name).");
    return request;
  }
  const std::string_view name = line.substr(4);
  int number = 0;
  if (name.size() < 2 || name[0] != 'R' || !ParseDecimal(name.substr(1), number) || number < 1 ||
      std::size_t(number) > routeCount) {
    request.error = routeCount == 0 ? std::string(Tr("The layout has no routes."))
                                    : Fill(Tr("No such route: the routes are R1 to %1."),
                                           {RouteSystemName(routeCount - 1)});
    return request;
  }
  request.index = std::size_t(number) - 1;
  return request;
}

TurnoutCommand CommandOf(const TurnoutRequest& request, TurnoutState target) {
  bool thrown = request.action == TurnoutAction::Throw;
  if (request.action == TurnoutAction::Toggle) thrown = target == TurnoutState::Closed;
  return {request.address, thrown};
}

std::optional<bool> FunctionAfterButton(bool force, bool pressed, bool momentary, bool now) {
  if (force || momentary) return pressed;
  if (!pressed) return std::nullopt;
  return !now;
}

}  // namespace ferrox
