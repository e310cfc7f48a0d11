#pragma once

#include <optional>
#include <string>

namespace ferrox::e2e {

// The driver's end of the probe inside the native panel
// (tests/e2e/probe/ferrox_probe.cpp): a UNIX socket, one request line out,
// one answer line in. The link closes for good when the program ends.
class ProbeLink {
 public:
  explicit ProbeLink(std::string socketPath) : path_(std::move(socketPath)) {}
  ~ProbeLink();
  ProbeLink(const ProbeLink&) = delete;
  ProbeLink& operator=(const ProbeLink&) = delete;

  // Connects if not yet connected; false while the program has not opened
  // the socket (or after it has closed it).
  bool Connect();
  bool connected() const { return fd_ >= 0; }
  // Whether the program was reached once and has gone since.
  bool gone() const { return gone_; }

  // The whole answer line ("ok ...", "err ..."), or nullopt when the link is
  // closed or broke, or no answer came within the timeout.
  std::optional<std::string> Exchange(const std::string& request, int timeoutMs);

 private:
  void Close();

  std::string path_;
  int fd_ = -1;
  bool gone_ = false;
  std::string pending_;
};

}  // namespace ferrox::e2e
