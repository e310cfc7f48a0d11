#include "qt/system_announcer.h"

#include <cstdio>

namespace ferrox {
namespace {

// A build without libavahi-client: the server runs, unannounced.
class NoAnnouncer final : public ServiceAnnouncer {
 public:
  bool Announce(uint16_t, const std::string&) override {
    std::fputs("ferrox: built without Avahi: the phone server is not announced; phones connect "
               "by this computer's address.\n",
               stderr);
    return false;
  }
  void Withdraw() override {}
};

}  // namespace

std::unique_ptr<ServiceAnnouncer> MakeSystemAnnouncer() { return std::make_unique<NoAnnouncer>(); }

}  // namespace ferrox
