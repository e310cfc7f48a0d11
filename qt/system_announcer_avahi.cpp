#include "qt/system_announcer.h"

#include <cstdio>

#include "qt/avahi_announcer.h"
#include "qt/avahi_poll.h"

namespace ferrox {
namespace {

// The announcer with the poll it runs on.
class SystemAvahiAnnouncer final : public ServiceAnnouncer {
 public:
  SystemAvahiAnnouncer()
      : announcer_(AvahiLibrary::System(), poll_.Api(),
                   [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }) {}

  bool Announce(uint16_t port, const std::string& name) override {
    return announcer_.Announce(port, name);
  }
  void Withdraw() override { announcer_.Withdraw(); }

 private:
  QtAvahiPoll poll_;
  AvahiAnnouncer announcer_;
};

}  // namespace

std::unique_ptr<ServiceAnnouncer> MakeSystemAnnouncer() {
  return std::make_unique<SystemAvahiAnnouncer>();
}

}  // namespace ferrox
