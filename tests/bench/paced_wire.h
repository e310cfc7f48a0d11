#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace ferrox::bench {

// A serial cable at 2400 baud 8N2 between a program and the simulator. A
// pseudo-terminal passes bytes as fast as they are written, so on it a
// command and its answer take no time at all; this puts a pseudo-terminal of
// its own between the two (the program opens `link`, a symbolic link to it)
// and passes each byte on once the one before it in the same direction has
// had its 11 bits' time (4.58 ms), as a real line does, each direction on
// its own. The simulator's log then shows when the last bit of a command
// arrived, as on the box.
//
// A thread of its own moves the bytes, waking at each byte's due time; it
// asks for real-time scheduling (SCHED_FIFO), as the line's hardware keeps
// its time whatever else the machine does, and runs at normal priority where
// the system refuses. How late it passed bytes on is counted. The
// constructor throws when a pseudo-terminal cannot be made or the simulator's
// device cannot be opened; the destructor stops the thread and removes the
// link.
class PacedWire {
 public:
  // The time one byte takes on the wire, in seconds: start bit, 8 data bits
  // and 2 stop bits at 2400 baud.
  static constexpr double kByteSeconds = 11.0 / 2400.0;

  // How punctually the wire passed its bytes on.
  struct Lateness {
    long bytes = 0;      // passed on, both ways
    long late = 0;       // more than 1 ms after their time
    double worstMs = 0;  // the latest
    bool realTime = false;  // the thread got real-time scheduling
  };

  PacedWire(const std::string& simulatorDevice, const std::string& link);
  ~PacedWire();
  PacedWire(const PacedWire&) = delete;
  PacedWire& operator=(const PacedWire&) = delete;

  const std::string& link() const { return link_; }
  Lateness lateness() const;

 private:
  void Carry();
  void CloseAll();

  std::string link_;
  int master_ = -1;     // the program's side, ours
  int slave_ = -1;      // held open, so that the master never reads as hung up
  int simulator_ = -1;  // the simulator's device, opened as a program would
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  Lateness lateness_;  // under mutex_
  std::thread thread_;
};

}  // namespace ferrox::bench
