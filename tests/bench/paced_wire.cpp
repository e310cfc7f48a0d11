#include "tests/bench/paced_wire.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "tests/bench/figures.h"
#include "tests/bench/measure.h"

namespace ferrox::bench {
namespace {

// One direction of the wire: the bytes read and not yet passed on, and when
// the next one has arrived at the far end.
struct Direction {
  int from = -1;
  int to = -1;
  std::deque<unsigned char> bytes;
  double nextDue = 0;  // the head byte's arrival; later ones follow it

  void Read(double now) {
    unsigned char buffer[256];
    for (;;) {
      const ssize_t n = read(from, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // A byte starts on the wire when the one before it has left it.
      if (bytes.empty()) nextDue = std::max(nextDue, now) + PacedWire::kByteSeconds;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
  }

  // Passes on every byte whose time has come; false when the far end takes
  // no more for now.
  bool Deliver(double now, PacedWire::Lateness& lateness) {
    while (!bytes.empty() && now >= nextDue) {
      const unsigned char byte = bytes.front();
      if (write(to, &byte, 1) != 1 && errno == EAGAIN) return false;
      bytes.pop_front();
      const double lateMs = (now - nextDue) * 1000.0;
      ++lateness.bytes;
      if (lateMs > 1.0) ++lateness.late;
      lateness.worstMs = std::max(lateness.worstMs, lateMs);
      if (!bytes.empty()) nextDue += PacedWire::kByteSeconds;
    }
    return true;
  }
};

}  // namespace

PacedWire::PacedWire(const std::string& simulatorDevice, const std::string& link) : link_(link) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char path[256];
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, path, sizeof path) != 0)
    throw std::runtime_error(std::string("cannot make a pseudo-terminal: ") + std::strerror(errno));
  slave_ = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  simulator_ = open(simulatorDevice.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (slave_ < 0 || simulator_ < 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    const std::string why = std::strerror(errno);
    CloseAll();
    throw std::runtime_error("cannot join the wire to " + simulatorDevice + ": " + why);
  }
  // Raw at 2400 8N2 on both ends, as the program sets its side: the
  // simulator checks the settings of the line it is given.
  SetRawLine2400(slave_);
  SetRawLine2400(simulator_);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  unlink(link_.c_str());
  if (symlink(path, link_.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    CloseAll();
    throw std::runtime_error("cannot link " + link_ + ": " + why);
  }
  thread_ = std::thread([this] { Carry(); });
  sched_param priority{};
  priority.sched_priority = 10;
  lateness_.realTime = pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &priority) == 0;
}

PacedWire::Lateness PacedWire::lateness() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lateness_;
}

PacedWire::~PacedWire() {
  if (thread_.joinable()) {
    stop_ = true;
    const char byte = 0;
    if (write(wake_[1], &byte, 1) < 0) {
      // The thread still sees stop_ within 100 ms.
    }
    thread_.join();
  }
  CloseAll();
  unlink(link_.c_str());
}

void PacedWire::CloseAll() {
  for (int fd : {master_, slave_, simulator_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
  master_ = slave_ = simulator_ = wake_[0] = wake_[1] = -1;
}

void PacedWire::Carry() {
  Direction toBox{master_, simulator_, {}, 0};
  Direction toProgram{simulator_, master_, {}, 0};
  while (!stop_) {
    const double now = MonotonicSeconds();
    bool taken = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const bool boxTook = toBox.Deliver(now, lateness_);
      const bool programTook = toProgram.Deliver(now, lateness_);
      taken = boxTook && programTook;
    }
    // Until the next byte is due, or something arrives; a far end that
    // takes no more is tried again a millisecond later.
    double wait = taken ? 0.1 : 0.001;
    for (const Direction* d : {&toBox, &toProgram})
      if (!d->bytes.empty()) wait = std::min(wait, std::max(taken ? 0.0 : 0.001, d->nextDue - now));
    pollfd fds[3] = {{master_, POLLIN, 0}, {simulator_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const timespec timeout = {time_t(wait), long(std::fmod(wait, 1.0) * 1e9)};
    if (ppoll(fds, 3, &timeout, nullptr) < 0 && errno != EINTR) break;
    const double read = MonotonicSeconds();
    if (fds[0].revents & POLLIN) toBox.Read(read);
    if (fds[1].revents & POLLIN) toProgram.Read(read);
  }
}

}  // namespace ferrox::bench
