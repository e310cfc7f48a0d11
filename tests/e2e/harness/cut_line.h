#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ferrox::e2e {

// A TCP relay on 127.0.0.1 between a client and a server on 127.0.0.1,
// that a test can cut as a network does: every connection through it is
// closed at once, and while it is cut, new ones are closed as they come.
// Runs on a thread of its own.
class CutLine {
 public:
  explicit CutLine(uint16_t to);
  ~CutLine();
  CutLine(const CutLine&) = delete;
  CutLine& operator=(const CutLine&) = delete;

  uint16_t port() const { return port_; }
  // Cuts every connection, and refuses new ones until Mend().
  void Cut();
  void Mend();

 private:
  void Run();

  uint16_t to_;
  uint16_t port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> cut_{false};
  std::atomic<bool> cutNow_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ferrox::e2e
