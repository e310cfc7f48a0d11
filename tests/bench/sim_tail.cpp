#include "tests/bench/sim_tail.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "tests/e2e/harness/sim_log.h"

namespace ferrox::bench {

SimTail::SimTail(const std::string& path) {
  file_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file_ < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  watch_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch_ < 0 || inotify_add_watch(watch_, path.c_str(), IN_MODIFY) < 0)
    throw std::runtime_error("cannot watch " + path + ": " + std::strerror(errno));
  lseek(file_, 0, SEEK_END);
}

SimTail::~SimTail() {
  if (watch_ >= 0) close(watch_);
  if (file_ >= 0) close(file_);
}

void SimTail::ReadNew() {
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(file_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial_.append(buffer, std::size_t(n));
  }
  std::size_t start = 0;
  for (std::size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
    const std::string line = partial_.substr(start, nl - start);
    const auto record = e2e::ParseSimRecord(line);
    if (!record || record->kind == "line" || record->kind == "port") continue;
    if (!record->mono) throw std::runtime_error("ferrox-sim logs no \"mono\" instant: " + line);
    ready_.push_back({record->kind, record->bytes, record->answer, *record->mono});
  }
  partial_.erase(0, start);
}

std::optional<StationCommand> SimTail::NextCommand(Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ReadNew();
    if (!ready_.empty()) {
      StationCommand next = std::move(ready_.front());
      ready_.pop_front();
      return next;
    }
    const auto left = std::chrono::duration_cast<Millis>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p = {watch_, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) > 0) {
      char events[4096];
      while (read(watch_, events, sizeof events) > 0) {
      }
    }
  }
}

std::vector<StationCommand> SimTail::TakeAll() {
  ReadNew();
  std::vector<StationCommand> taken(std::make_move_iterator(ready_.begin()),
                                    std::make_move_iterator(ready_.end()));
  ready_.clear();
  return taken;
}

int SimTail::SkipAll() {
  ReadNew();
  const int skipped = int(ready_.size());
  ready_.clear();
  return skipped;
}

}  // namespace ferrox::bench
