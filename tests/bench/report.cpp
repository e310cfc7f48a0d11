#include "tests/bench/report.h"

#include <sstream>

#include "tests/bench/figures.h"

namespace ferrox::bench {

std::string Row(const std::vector<std::string>& cells, const std::vector<int>& widths) {
  std::string line = " ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string cell = cells[i];
    const int width = i < widths.size() ? widths[i] : 0;
    if (int(cell.size()) < width) {
      cell = i == 0 ? cell + std::string(width - cell.size(), ' ')
                    : std::string(width - cell.size(), ' ') + cell;
    }
    line += " " + cell;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

std::string Ms(double value) { return Fixed(value, 2) + " ms"; }

std::string BytesText(const std::vector<int>& bytes) {
  std::string text;
  for (int b : bytes) {
    if (!text.empty()) text += ',';
    text += std::to_string(b);
  }
  return text;
}

std::string List(const std::vector<double>& values, int decimals) {
  std::string text;
  for (double x : values) {
    if (!text.empty()) text += ' ';
    text += Fixed(x, decimals);
  }
  return text;
}

std::string LatencyTable(const std::string& clickLabel, const Latencies& clicks,
                         const Latencies& writes) {
  const std::vector<int> widths = {34, 5, 10, 10, 10, 10};
  auto line = [&](const std::string& label, const Latencies& l) {
    return Row({label, std::to_string(l.ms.size()), Ms(Median(l.ms)), Ms(Percentile(l.ms, 95)),
                Ms(Smallest(l.ms)), Ms(Largest(l.ms))},
               widths);
  };
  std::ostringstream out;
  out << Row({"", "n", "median", "p95", "min", "max"}, widths) << line(clickLabel, clicks)
      << line("bare write to the pseudo-terminal", writes)
      << "  clicks without a command: " << clicks.missed
      << ", other or extra commands: " << clicks.unexpected
      << "; writes without a record: " << writes.missed
      << ", other records: " << writes.unexpected << "\n";
  return out.str();
}

std::string TargetTable(const std::vector<TargetRow>& rows) {
  const std::vector<int> widths = {50, 12, 10, 8};
  std::string out = Row({"", "figure", "target", ""}, widths);
  for (const TargetRow& row : rows)
    out += Row({row.what, row.figure, row.target, row.met ? "met" : "MISSED"}, widths);
  return out;
}

}  // namespace ferrox::bench
