#include "qt/system_announcer.h"

#include <QCoreApplication>

#include <cstdio>

namespace ferrox {
namespace {

// A build without libavahi-client: the server runs, unannounced.
class NoAnnouncer final : public ServiceAnnouncer {
 public:
  bool Announce(uint16_t, const std::string&) override {
    std::fprintf(stderr, "%s\n",
                 QCoreApplication::translate("ferrox", "ferrox: built without Avahi: the phone server is not announced; phones "
                                             "connect by this computer's address.")
                     .toStdString()
                     .c_str());
    return false;
  }
  void Withdraw() override {}
};

}  // namespace

std::unique_ptr<ServiceAnnouncer> MakeSystemAnnouncer() { return std::make_unique<NoAnnouncer>(); }

}  // namespace ferrox
