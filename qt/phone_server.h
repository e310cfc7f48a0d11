#pragma once

#include <memory>

#include "qt/command_line.h"
#include "qt/system_announcer.h"
#include "qt/throttle_transport.h"
#include "station/railway/railway.h"
#include "throttle/throttle_server.h"

namespace ferrox {

// The phone server of the native program, as the command line asks for it:
// the protocol core over the railway, its TCP transport, and the
// announcement through the system's service (qt/system_announcer.h) unless
// --no-announce was given.
class PhoneServer {
 public:
  // The railway must outlive the server. `log` receives the core's lines
  // about arriving and leaving phones (empty: none).
  PhoneServer(Railway& railway, std::function<void(const std::string&)> log = {});

  // Binds the address and port of the command line; false with the reason
  // in `error` when that fails.
  bool Start(const CommandLine& commandLine, std::string& error);
  quint16 Port() const { return transport_ ? transport_->Port() : 0; }
  // The protocol core: its layout and turnouts.
  ThrottleServer& Core() { return core_; }
  // Called after the phones' bytes have reached the core (see
  // ThrottleTransport::SetDelivered); set before Start.
  void SetDelivered(std::function<void()> delivered) { delivered_ = std::move(delivered); }

 private:
  ThrottleServer core_;
  // Made by Start; the transport withdraws the announcement as it ends,
  // before the announcer goes.
  std::unique_ptr<ServiceAnnouncer> announcer_;
  std::unique_ptr<ThrottleTransport> transport_;
  std::function<void()> delivered_;
};

}  // namespace ferrox
