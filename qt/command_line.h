#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "station/line/station_line.h"
#include "station/railway/command_station.h"
#include "station/serial/serial_port_posix.h"

namespace ferrox {

// What the native panel's command line asks for.
struct CommandLine {
  enum class Action {
    Run,      // open the panel
    Help,     // print `text` on stdout and end with 0
    Version,  // the same
    Error,    // print `text` on stderr and end with 2, without a window
  };
  Action action = Action::Run;
  std::string text;
  // The devices given with --port COMn=DEVICE.
  PortMap ports;
  // The phone server: --withrottle[=PORT] switches it on (0: off),
  // --listen ADDRESS binds one interface (empty: all), --no-announce keeps
  // it from announcing itself on the network.
  uint16_t throttlePort = 0;
  std::string listen{};
  bool announce = true;
  // The browser throttle: --web[=PORT] switches it on (0: off); --listen
  // binds it to the same interface as the phones.
  uint16_t webPort = 0;
  // --headless: no window, COM1 opened at start, the servers only.
  bool headless = false;
  // --protocol p50|p50x and --baud RATE: the line's command set and the
  // box's rate for this run, over the stored ones; nothing when not given.
  std::optional<LineMode> protocol{};
  std::optional<uint32_t> baud{};
  // --layout FILE: the layout file to read instead of the default one
  // beside the stored settings (bytes as given; never empty).
  std::optional<std::string> layout{};
  // --log-contacts: headless prints a line for each feedback contact that
  // changes. Only with --headless in P50X (P50 reads no contacts).
  bool logContacts = false;
};

// Reads the arguments as the program got them (argv, the program's name
// first): --port COMn=DEVICE, which may be given once for each of COM1 to
// COM4, --help and --version; the phone server's --withrottle[=PORT], the
// browser throttle's --web[=PORT], --listen ADDRESS (an IPv4 or IPv6
// address, with either server only), --no-announce, and --headless (with
// either server only); the line's
// --protocol p50|p50x, --baud 2400|4800|9600|19200|38400 and --layout FILE,
// each at most once; --log-contacts (with --headless and --protocol p50x
// only). Anything else is an error whose text names the argument and what
// is allowed.
//
// An argument is bytes, in no particular encoding: a device keeps every byte
// it was given (a newline too); only an empty device is refused. The error
// text quotes arguments with TerminalText, so it is safe to print as it is.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The command set and rate of a --headless run: from the command line alone
// (P50 at 2400 baud unless told otherwise). Like its port, a service's line
// is what it is started with, never what a panel left in the user's store.
LineChoice HeadlessLineChoice(const CommandLine& commandLine);

}  // namespace ferrox
