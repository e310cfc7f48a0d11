#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"

namespace ferrox::e2e {

using Bytes = std::vector<int>;

// One line of ferrox-sim's --log file: a decoded command, or an event of the
// line (settings changed, device opened or closed).
struct SimRecord {
  double t = 0;                // seconds since the simulator started
  std::optional<double> mono;  // the same instant on the system's monotonic clock
  std::string kind;            // "speed", "reverse", "functions", "go", "stop", "line", "port", ...
  Bytes bytes;                 // the raw bytes of a command; empty for line events
  std::string line;            // the line settings at that moment, e.g. "2400 8N2"
  std::optional<bool> open;    // "port" events: opened (true) or closed
  Bytes answer;                // the bytes the station sent back (P50X commands, feedback reads)
};

// The bytes as two-digit hexadecimal numbers with a space between, "58 C4".
std::string Hex(const Bytes& bytes);
// Whether the record is one of the P50X polls that run while nothing else
// waits: what changed (0xC8), and the locomotives that did (0xC9).
bool IsChangePoll(const SimRecord& record);
// The P50X commands among `records`, from the one at `from`, each as
// "bytes -> answer"; the change polls left out unless `polls`.
std::vector<std::string> CommandLines(const std::vector<SimRecord>& records, std::size_t from = 0,
                                      bool polls = false);

// Reads the log that one simulated command station writes, one JSON object
// per line, flushed per line. Each call reads the file anew.
class SimLog {
 public:
  explicit SimLog(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  std::vector<SimRecord> Records() const;
  // Every command byte received so far, in order.
  Bytes AllBytes() const;
  // Waits until at least `count` bytes have arrived, or the timeout has
  // passed, and returns every byte received: a caller compares the whole
  // stream with what it expects, so that a byte that slipped in anywhere
  // shows.
  Bytes WaitForBytes(size_t count, Millis timeout = 10s) const;
  // The line settings of the last record, or empty before any.
  std::string Line() const;

 private:
  std::string path_;
};

// Parses one log line; empty for a line that is not a JSON object. Fields
// that are missing keep their defaults; a field of another type than the log
// gives it throws std::runtime_error.
std::optional<SimRecord> ParseSimRecord(const std::string& json);

}  // namespace ferrox::e2e
