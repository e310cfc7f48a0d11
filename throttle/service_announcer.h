#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// Makes the phone server known on the local network (mDNS/DNS-SD, service
// type _withrottle._tcp), so that phones list it by name. A transport calls
// Announce once its port is bound and Withdraw before it stops serving.
// Implementations sit beside the transports, one per platform library; a
// program built without one serves phones that connect by address.
class ServiceAnnouncer {
 public:
  static constexpr const char* kServiceType = "_withrottle._tcp";

  virtual ~ServiceAnnouncer() = default;
  // Registers `name` on `port`; false (with the reason on stderr) when the
  // platform's service is missing or refuses. Never waits for the network.
  virtual bool Announce(uint16_t port, const std::string& name) = 0;
  // Removes the registration, if any.
  virtual void Withdraw() = 0;
};

}  // namespace ferrox
