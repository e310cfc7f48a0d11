#pragma once

#include <memory>

#include "qt/command_line.h"
#include "qt/throttle_transport.h"
#include "station/railway.h"
#include "throttle/throttle_server.h"

namespace ferrox {

// The phone server of the native program, as the command line asks for it:
// the protocol core over the railway, its TCP transport, and the
// announcement (not built into the native program yet: Start says so on
// stderr unless --no-announce was given).
class PhoneServer {
 public:
  // The railway must outlive the server. `log` receives the core's lines
  // about arriving and leaving phones (empty: none).
  PhoneServer(Railway& railway, std::function<void(const std::string&)> log = {});

  // Binds the address and port of the command line; false with the reason
  // in `error` when that fails.
  bool Start(const CommandLine& commandLine, std::string& error);
  quint16 Port() const { return transport_.Port(); }

 private:
  ThrottleServer core_;
  ThrottleTransport transport_;
};

}  // namespace ferrox
