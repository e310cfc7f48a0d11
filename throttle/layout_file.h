#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/railway/command_station.h"
#include "station/railway/contacts.h"
#include "station/turnouts/encoding.h"

namespace ferrox {

// The command set on the line (LineMode) decides which addresses exist: P50
// reaches locomotives 1-99 and turnouts 1-255, P50X locomotives 1-9999 and
// turnouts 1-2047.

// One function button of a locomotive. An empty name: the layout names none.
struct LayoutFunction {
  std::string name;
  bool momentary = false;  // on while the button is held
};

struct LayoutLoco {
  std::string name;
  int address = 0;
  std::array<LayoutFunction, kMaxFunction + 1> functions;  // F0 to F28
};

struct LayoutTurnout {
  std::string name;
  int address = 0;
};

// One step of a route: the turnout at `address` set thrown or closed.
using RouteStep = TurnoutCommand;

struct LayoutRoute {
  std::string name;
  std::vector<RouteStep> steps;  // in the order they are set
};

// A feedback contact by name: contact 1-16 of module 1-128, as the box
// numbers them (module 2, contact 5 is "2.5").
struct LayoutContact {
  std::string name;
  int module = 0;
  int contact = 0;
};

// What the layout file names: the locomotives, turnouts, routes and feedback
// contacts in file order, and how long a turnout's coil is kept on.
struct Layout {
  static constexpr int kDefaultCoilMs = 250;

  std::vector<LayoutLoco> locomotives;
  std::vector<LayoutTurnout> turnouts;
  std::vector<LayoutRoute> routes;
  std::vector<LayoutContact> contacts;
  int coilMs = kDefaultCoilMs;

  // The listed locomotive or turnout at `address`; null when none is.
  const LayoutLoco* FindLoco(int address) const;
  const LayoutTurnout* FindTurnout(int address) const;
  // The listed contact `contact` of `module`; null when none is.
  const LayoutContact* FindContact(int module, int contact) const;
};

// The bounds of a layout file. Whatever a file holds beyond them is refused
// whole, before anything of it is used.
struct LayoutLimits {
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
  static constexpr std::size_t kMaxLocomotives = 500;
  static constexpr std::size_t kMaxTurnouts = 1000;
  static constexpr std::size_t kMaxRoutes = 200;
  static constexpr std::size_t kMaxRouteSteps = 64;
  // Every contact of every module, each once.
  static constexpr std::size_t kMaxContacts = std::size_t(Contacts::kMaxModule) * Contacts::kContactsPerModule;
  static constexpr std::size_t kMaxNameBytes = 64;
  static constexpr int kMinCoilMs = 50;
  static constexpr int kMaxCoilMs = 2000;

  static int MaxLocoAddress(LineMode mode) { return mode == LineMode::P50 ? 99 : 9999; }
  static int MaxTurnoutAddress(LineMode mode) { return mode == LineMode::P50 ? 255 : 2047; }
};

// A layout, or why there is none: exactly one of the two is set. `error` is
// one line without a line end that starts with the file's name and names the
// place and the reason ("layout.json: turnouts[3].address: 4000 is outside
// 1-255 for P50"). Nothing of the file's text but checked numbers and
// printable, shortened key names appears in it.
struct LayoutResult {
  std::optional<Layout> layout;
  std::string error;
  bool missing = false;  // ReadLayoutFile only: no file at that path (error says so too)
};

// Reads a layout from the bytes of a file. `fileName` starts every message.
// Every field is checked against LayoutLimits for `mode`; a key that the
// format does not know is an error too, so that a misspelt "thrown" cannot
// quietly set a route's turnout the other way.
LayoutResult ReadLayout(std::string_view bytes, std::string_view fileName, LineMode mode);

// Reads the file at `path` (at most LayoutLimits::kMaxFileBytes of it: a
// longer file is refused without being read whole) and then as ReadLayout,
// with the path as given, in UTF-8, as the file's name. A file that does not exist
// gives `missing` set, which a caller reading the default file may ignore.
LayoutResult ReadLayoutFile(const std::filesystem::path& path, LineMode mode);

// The layout a program starts with, and the one headless reads again on
// SIGHUP: the file that --layout names (`named`, when set), else the default
// file beside the stored settings. A missing default file is no error: the
// result then has neither a layout nor an error (and `missing` set), and the
// program runs without one. A named file that is missing is an error, as is
// any bad file.
LayoutResult ReadStartLayout(const std::optional<std::filesystem::path>& named,
                             const std::filesystem::path& defaultPath, LineMode mode);

}  // namespace ferrox
