#include "station/line/line_pacer.h"

#include <algorithm>

#include "station/line/station_line.h"

namespace ferrox {

std::chrono::milliseconds SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

bool LinePacer::Polls() const {
  if (line_.InUse().mode != LineMode::P50X || line_.ReadableHandle() >= 0) return false;
  return line_.AwaitingAnswer() || line_.Running();
}

std::optional<std::chrono::milliseconds> LinePacer::Wait() const {
  std::optional<std::chrono::milliseconds> wait;
  if (const auto deadline = line_.NextDeadline())
    wait = std::clamp(*deadline - clock_(), std::chrono::milliseconds(0), kLongestWait);
  if (Polls()) wait = std::min(wait.value_or(kPollInterval), kPollInterval);
  return wait;
}

void LinePacer::Fire() {
  if (Polls()) line_.OnReadable();
  // Reading may have moved the deadline on, or left none.
  if (const auto deadline = line_.NextDeadline(); deadline && *deadline <= clock_()) line_.Tick();
}

void LinePacer::Readable() { line_.OnReadable(); }

}  // namespace ferrox
