#include "throttle/throttle_options.h"

#include <cstddef>

#include "language/translate.h"

namespace ferrox {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Splits at every `separator`; an empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool IsIpv4(std::string_view text) {
  const std::vector<std::string_view> parts = Split(text, '.');
  if (parts.size() != 4) return false;
  for (std::string_view part : parts) {
    if (part.empty() || part.size() > 3) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    int value = 0;
    for (char c : part) {
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
  }
  return true;
}

// Counts the 16-bit groups of one side of an IPv6 address (no `::` in it);
// an IPv4 address is allowed as the last part when `last` says so. -1 when
// the side is malformed. An empty side has no groups.
int Ipv6Groups(std::string_view side, bool last) {
  if (side.empty()) return 0;
  const std::vector<std::string_view> parts = Split(side, ':');
  int groups = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (last && i + 1 == parts.size() && part.find('.') != std::string_view::npos) {
      if (!IsIpv4(part)) return -1;
      groups += 2;
      continue;
    }
    if (part.empty() || part.size() > 4) return -1;
    for (char c : part)
      if (!IsHexDigit(c)) return -1;
    ++groups;
  }
  return groups;
}

bool IsIpv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) return Ipv6Groups(text, true) == 8;
  const std::string_view before = text.substr(0, gap);
  const std::string_view after = text.substr(gap + 2);
  if (after.find("::") != std::string_view::npos) return false;
  const int head = Ipv6Groups(before, false);
  const int tail = Ipv6Groups(after, true);
  return head >= 0 && tail >= 0 && head + tail <= 7;
}

// A short, printable quotation of an untrusted argument for a message.
std::string Quote(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  std::string quoted;
  for (char c : text.substr(0, kLongest)) quoted += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (text.size() > kLongest) quoted += "...";
  return quoted;
}

ThrottleArguments Error(std::string text) { return {{}, {}, std::move(text)}; }

// The text with every byte that is not printable ASCII as '?'.
std::string Printable(std::string text) {
  for (char& c : text)
    if (c < 0x20 || c >= 0x7F) c = '?';
  return text;
}

}  // namespace

std::optional<uint16_t> ParseThrottlePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + unsigned(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return uint16_t(value);
}

bool IsIpAddress(std::string_view text) {
  if (text.empty() || text.size() > 45) return false;
  return text.find(':') == std::string_view::npos ? IsIpv4(text) : IsIpv6(text);
}

ThrottleArguments ParseThrottleArguments(const std::vector<std::string>& arguments) {
  ThrottleArguments result;
  ThrottleOptions& options = result.options;
  bool withrottleSeen = false;
  bool listenSeen = false;
  bool noAnnounceSeen = false;
  constexpr std::string_view kWithrottle = "--withrottle";
  constexpr std::string_view kListen = "--listen";

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == kWithrottle || argument.starts_with("--withrottle=")) {
      if (withrottleSeen) return Error(Fill(Tr("%1 is given twice."), {"--withrottle"}));
      withrottleSeen = true;
      if (argument == kWithrottle) {
        options.port = kDefaultThrottlePort;
        continue;
      }
      const std::string_view value = argument.substr(kWithrottle.size() + 1);
      const std::optional<uint16_t> port = ParseThrottlePort(value);
      if (!port)
        return Error("--withrottle=" + Quote(value) + ": " +
                     Tr("the port must be a number from 1 to 65535, e.g. --withrottle=12090."));
      options.port = *port;
    } else if (argument == kListen || argument.starts_with("--listen=")) {
      if (listenSeen) return Error(Fill(Tr("%1 is given twice."), {"--listen"}));
      listenSeen = true;
      std::string_view value;
      if (argument == kListen) {
        if (i + 1 == arguments.size())
          return Error(Tr("--listen needs an address, e.g. --listen 127.0.0.1."));
        value = arguments[++i];
      } else {
        value = argument.substr(kListen.size() + 1);
      }
      if (!IsIpAddress(value))
        return Error("--listen " + Quote(value) + ": " + Tr("expected this computer's IP address, e.g. --listen 127.0.0.1."));
      options.listen = std::string(value);
    } else if (const std::string_view name = argument.substr(0, argument.find('=')); IsLineOption(name)) {
      std::string_view value;
      if (name.size() < argument.size()) {
        value = argument.substr(name.size() + 1);
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        return Error(Fill(Tr("%1 needs a value, e.g. %2"), {name, name == "--protocol" ? "--protocol p50x."
                                                                   : name == "--baud"   ? "--baud 19200."
                                                                                        : "--layout layout.json."}));
      }
      if (std::string error = TakeLineOption(result.line, name, value); !error.empty())
        return Error(Printable(std::move(error)));
    } else if (argument == "--no-announce") {
      if (noAnnounceSeen) return Error(Fill(Tr("%1 is given twice."), {"--no-announce"}));
      noAnnounceSeen = true;
      options.announce = false;
    } else {
      return Error(Quote(argument) + ": " +
                   Tr("unknown argument; expected --withrottle[=PORT], --listen ADDRESS, --no-announce, "
                      "--protocol p50|p50x, --baud RATE or --layout FILE."));
    }
  }
  if (listenSeen && !withrottleSeen) return Error(Tr("--listen needs --withrottle."));
  return result;
}

}  // namespace ferrox
