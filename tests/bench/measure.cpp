#include "tests/bench/measure.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "tests/bench/figures.h"

namespace ferrox::bench {
namespace {

using namespace std::chrono_literals;

// Takes the next command that is not in the background and, if it is the
// one expected, its latency from `sent`.
void Collect(SimTail& tail, double sent, bool measured, const Expected& expected, Latencies& out) {
  const double end = MonotonicSeconds() + 3;
  std::optional<StationCommand> command;
  do {
    const double left = std::max(0.0, end - MonotonicSeconds());
    command = tail.NextCommand(Millis(int(left * 1000)));
  } while (command && expected.background && expected.background(*command));
  if (!command) {
    ++out.missed;
    return;
  }
  if (!expected.wanted(*command)) {
    ++out.unexpected;
    return;
  }
  out.bytes = command->bytes;
  out.answer = command->answer;
  if (measured) out.ms.push_back((command->mono - sent) * 1000.0);
}

// The commands logged since, other than those in the background.
int Unexpected(SimTail& tail, const Expected& expected) {
  int count = 0;
  for (const StationCommand& command : tail.TakeAll())
    if (!expected.background || !expected.background(command)) ++count;
  return count;
}

}  // namespace

Expected P50Reverse() {
  return {[](const StationCommand& command) {
            return command.kind == "reverse" && command.bytes.size() == 2 &&
                   command.bytes[1] == kPanelAddress;
          },
          {}};
}

void Progress(const std::string& text) {
  std::fprintf(stderr, "bench: %s\n", text.c_str());
  std::fflush(stderr);
}

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

void Pauses::Between(double low, double high) {
  Pause(std::uniform_real_distribution(low, high)(rng_));
}

Latencies ClickRepeatedly(XScreen& screen, SimTail& tail, int x, int y, const Options& options,
                          const Expected& expected) {
  Latencies result;
  Pauses pauses;
  tail.SkipAll();
  for (int i = 0; i < options.warmup + options.clicks; ++i) {
    screen.MovePointer(x + (i % 2 ? 4 : -4), y);
    pauses.Between(0.005, 0.015);
    screen.Press();
    Pause(0.04);
    const double released = screen.Release();
    Collect(tail, released, i >= options.warmup, expected, result);
    pauses.Between(0.02, 0.06);
    result.unexpected += Unexpected(tail, expected);
  }
  return result;
}

Latencies ActRepeatedly(SimTail& tail, const std::function<double()>& act, const Options& options) {
  Latencies result;
  Pauses pauses;
  tail.SkipAll();
  for (int i = 0; i < options.warmup + options.clicks; ++i) {
    const double sent = act();
    Collect(tail, sent, i >= options.warmup, P50Reverse(), result);
    pauses.Between(0.02, 0.06);
    result.unexpected += tail.SkipAll();
  }
  return result;
}

void SetRawLine2400(int fd) {
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  tio.c_cflag |= CS8 | CSTOPB | CREAD | CLOCAL;
  cfsetispeed(&tio, B2400);
  cfsetospeed(&tio, B2400);
  tcsetattr(fd, TCSANOW, &tio);
}

Latencies WriteRepeatedly(const std::string& device, SimTail& tail, const std::vector<int>& bytes,
                          const Options& options) {
  // A program that has just closed the port may still have it for its own
  // (TIOCEXCL) until the simulator has seen the close.
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != EBUSY) break;
    Pause(0.02);
  }
  if (fd < 0) throw std::runtime_error("cannot open " + device + ": " + std::strerror(errno));
  SetRawLine2400(fd);

  const std::vector<unsigned char> command(bytes.begin(), bytes.end());
  Latencies result;
  Pauses pauses;
  tail.SkipAll();
  for (int i = 0; i < options.warmup + options.clicks; ++i) {
    const double sent = MonotonicSeconds();
    if (write(fd, command.data(), command.size()) != ssize_t(command.size())) {
      close(fd);
      throw std::runtime_error("write to " + device + " failed");
    }
    Collect(tail, sent, i >= options.warmup, P50Reverse(), result);
    pauses.Between(0.02, 0.06);
    result.unexpected += tail.SkipAll();
  }
  close(fd);
  return result;
}

std::vector<std::vector<double>> AlternateStartups(
    int rounds, const std::vector<std::function<double()>>& programs) {
  const std::size_t n = programs.size();
  std::vector<std::vector<double>> times(n);
  for (int round = 0; round <= rounds; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t which = round % 2 == 0 ? k : n - 1 - k;
      const double ms = programs[which]();
      if (round > 0) times[which].push_back(ms);
      Pause(0.3);
    }
  }
  return times;
}

}  // namespace ferrox::bench
