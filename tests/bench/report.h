#pragma once

#include <string>
#include <vector>

#include "tests/bench/measure.h"

namespace ferrox::bench {

// One line of a table: the first cell left-aligned, the others
// right-aligned, each padded to its width.
std::string Row(const std::vector<std::string>& cells, const std::vector<int>& widths);

// "1.23 ms"
std::string Ms(double value);
// The numbers with the given decimals, separated by spaces.
std::string List(const std::vector<double>& values, int decimals);

// The bytes of a command as "15,1".
std::string BytesText(const std::vector<int>& bytes);

// The latency table of one program's clicks beside its bare writes, with
// the counts of clicks and writes that did not give exactly one command.
std::string LatencyTable(const std::string& clickLabel, const Latencies& clicks,
                         const Latencies& writes);

// A figure beside its target.
struct TargetRow {
  std::string what;
  std::string figure;
  std::string target;
  bool met = false;
};

std::string TargetTable(const std::vector<TargetRow>& rows);

}  // namespace ferrox::bench
