#pragma once

#include <memory>

#include "throttle/service_announcer.h"

namespace ferrox {

// The announcer of this build: Avahi (through the system's daemon, on the
// calling thread's Qt event loop) where the build found libavahi-client,
// otherwise one that only says, on stderr, that the server is not announced.
// Messages go to stderr as one line each.
std::unique_ptr<ServiceAnnouncer> MakeSystemAnnouncer();

}  // namespace ferrox
