#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"

namespace ferrox::e2e {

// The address of `port` on 127.0.0.1, for the tests' own sockets.
sockaddr_in Loopback(uint16_t port);

// A port on 127.0.0.1 that nothing listens on right now (the kernel's
// choice of a free one), for a program under test to serve phones on.
uint16_t FreeLoopbackPort();

// A phone throttle as the tests play it: one TCP connection to 127.0.0.1,
// lines out, lines in, and a transcript of both directions ("> " for what
// the phone sent, "< " for what it received).
class PhoneClient {
 public:
  // Connects, retrying until `timeout` while the server is not listening
  // yet; throws std::runtime_error when it cannot.
  explicit PhoneClient(uint16_t port, std::string name = "phone", Millis timeout = 10s);
  ~PhoneClient();
  PhoneClient(const PhoneClient&) = delete;
  PhoneClient& operator=(const PhoneClient&) = delete;

  // Sends the line with an LF (or the bytes as they are, for Raw).
  void Send(const std::string& line);
  void Raw(const std::string& bytes);
  // Waits until the line has come (among the lines not yet taken) and
  // returns the lines up to and including it; empty when it did not come
  // within the timeout.
  std::vector<std::string> Await(const std::string& line, Millis timeout = 10s);
  // Everything received but not taken yet, after waiting `quiet` for more.
  std::vector<std::string> Drain(Millis quiet = 300ms);
  // Whether the server closed the connection within the timeout.
  bool AwaitClosed(Millis timeout = 10s);
  // Closes the connection at once, as a phone that leaves the network.
  void Drop();

  const std::vector<std::string>& Transcript() const { return transcript_; }
  const std::string& name() const { return name_; }

 private:
  bool ReadSome(Millis timeout);
  std::vector<std::string> TakeLines();

  int fd_ = -1;
  bool closed_ = false;
  std::string name_;
  std::string pending_;
  std::vector<std::string> lines_;
  std::vector<std::string> transcript_;
};

}  // namespace ferrox::e2e
