#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "station/railway/command_station.h"

namespace ferrox {

// The line's options on either program's command line: --protocol p50|p50x
// and --baud RATE for this run, over the stored ones, and --layout FILE for
// the phones' layout. Nothing when not given.
struct LineOptions {
  std::optional<LineMode> protocol{};
  std::optional<uint32_t> baud{};
  // Bytes as given; never empty.
  std::optional<std::string> layout{};
};

// Whether `name` is one of them: "--protocol", "--baud" or "--layout".
bool IsLineOption(std::string_view name);

// Takes the value given with the option `name` (IsLineOption). Returns ""
// when it is taken, else one sentence that names the option and what is
// allowed: a bad word or rate (quoted, cut to 20 bytes, which the caller
// escapes for where it shows the text), an empty path, an option given a
// second time.
std::string TakeLineOption(LineOptions& options, std::string_view name, std::string_view value);

}  // namespace ferrox
