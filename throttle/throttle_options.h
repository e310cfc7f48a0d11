#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/line/line_options.h"

namespace ferrox {

// How the phone server is asked to run: --withrottle[=PORT] switches it on,
// --listen ADDRESS binds one interface, --no-announce keeps it off mDNS.
struct ThrottleOptions {
  // 0: the server is off.
  uint16_t port = 0;
  // An IPv4 or IPv6 address as written; empty: every interface.
  std::string listen{};
  bool announce = true;
};

// The server's port when --withrottle has no value.
inline constexpr uint16_t kDefaultThrottlePort = 12090;

// A TCP port 1-65535 written in decimal digits only (no sign, no spaces, at
// most five digits); nothing otherwise.
std::optional<uint16_t> ParseThrottlePort(std::string_view text);

// Whether `text` is an IPv4 address in dotted decimal (four numbers 0-255,
// no leading zeros) or an IPv6 address in its textual forms (hexadecimal
// groups, one `::`, an embedded dotted IPv4 at the end). No zone index, no
// host names: the server binds an address of this computer, it resolves
// nothing.
bool IsIpAddress(std::string_view text);

// What ferrox.exe's command line asks for: the phone server's options and
// the line's.
struct ThrottleArguments {
  ThrottleOptions options;
  LineOptions line{};
  // Empty when the arguments are good; otherwise one sentence that names
  // the argument (cut short) and what is allowed.
  std::string error;
};

// Reads --withrottle, --withrottle=PORT, --listen ADDRESS, --listen=ADDRESS
// and --no-announce, and the line's --protocol, --baud and --layout (each
// as --name VALUE or --name=VALUE; see TakeLineOption), the program's name
// not included. Each may be given once; --listen needs --withrottle;
// anything else is an error. The texts
// are untrusted: they are only compared and copied, and an error quotes at
// most a short, printable part of them.
ThrottleArguments ParseThrottleArguments(const std::vector<std::string>& arguments);

}  // namespace ferrox
