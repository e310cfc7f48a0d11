#include "station/line/line_options.h"

#include "language/translate.h"
#include "station/line/station_line.h"

namespace ferrox {
namespace {

constexpr std::string_view kProtocol = "--protocol";
constexpr std::string_view kBaud = "--baud";
constexpr std::string_view kLayout = "--layout";

std::string Quoted(std::string_view value) { return std::string(value.substr(0, 20)); }

}  // namespace

bool IsLineOption(std::string_view name) { return name == kProtocol || name == kBaud || name == kLayout; }

std::string TakeLineOption(LineOptions& options, std::string_view name, std::string_view value) {
  const std::string twice = Fill(Tr("%1 is given twice."), {name});
  if (name == kProtocol) {
    if (options.protocol) return twice;
    options.protocol = ParseLineMode(value);
    if (!options.protocol) return "--protocol " + Quoted(value) + ": " + Tr("expected p50 or p50x.");
  } else if (name == kBaud) {
    if (options.baud) return twice;
    options.baud = ParseBaudRate(value);
    if (!options.baud)
      return "--baud " + Quoted(value) + ": " +
             Tr("the command station runs at 2400, 4800, 9600, 19200 or 38400 baud.");
  } else if (name == kLayout) {
    if (options.layout) return twice;
    if (value.empty()) return "--layout: " + std::string(Tr("expected the layout file's path, e.g. --layout layout.json."));
    options.layout = std::string(value);
  } else {
    return std::string(name.substr(0, 20)) + ": " + Tr("not an option of the line.");
  }
  return {};
}

}  // namespace ferrox
