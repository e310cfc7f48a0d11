#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"

namespace ferrox::bench {

using e2e::Millis;

// One command as ferrox-sim logged it.
struct StationCommand {
  std::string kind;
  std::vector<int> bytes;
  std::vector<int> answer;  // what the box sent back (P50X), at once
  double mono = 0;  // when the simulator read its last byte, on the system's monotonic clock
};

// Follows ferrox-sim's log as it grows, from the end it has when the tail is
// made; it wakes on each write (inotify) rather than polling.
class SimTail {
 public:
  explicit SimTail(const std::string& path);
  ~SimTail();
  SimTail(const SimTail&) = delete;
  SimTail& operator=(const SimTail&) = delete;

  // The next command logged (line and port records are skipped); empty when
  // none came within the timeout.
  std::optional<StationCommand> NextCommand(Millis timeout);
  // Forgets everything logged so far; returns how many commands that was.
  int SkipAll();
  // Everything logged so far and not taken yet (line and port records are
  // skipped), without waiting.
  std::vector<StationCommand> TakeAll();

 private:
  void ReadNew();

  int file_ = -1;
  int watch_ = -1;
  std::string partial_;
  std::deque<StationCommand> ready_;
};

}  // namespace ferrox::bench
