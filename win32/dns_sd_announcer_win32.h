#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "throttle/service_announcer.h"

namespace ferrox {

// Announces the phone server through the system's DNS-SD registration
// (Windows 10 and later). dnsapi.dll's service functions are looked up at
// run time, so that the program still starts on an older Windows: there
// Announce writes one line on stderr (a GUI program shows nothing: the
// server works all the same, phones connect by address) and returns false.
// The registration's completion runs on a system thread and only frees what
// the system hands it.
class DnsSdAnnouncer final : public ServiceAnnouncer {
 public:
  DnsSdAnnouncer() = default;
  ~DnsSdAnnouncer() override;
  DnsSdAnnouncer(const DnsSdAnnouncer&) = delete;
  DnsSdAnnouncer& operator=(const DnsSdAnnouncer&) = delete;

  bool Announce(uint16_t port, const std::string& name) override;
  void Withdraw() override;

 private:
  struct Registration;
  // The registration being announced, or null. A withdrawn one is not
  // freed: the system may still read it while the withdrawal completes.
  Registration* registration_ = nullptr;
};

// Writes one line on the standard error, when the program has one.
void WriteErrorLine(const std::string& line);

}  // namespace ferrox
