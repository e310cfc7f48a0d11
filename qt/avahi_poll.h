#pragma once

#include <avahi-common/watch.h>

namespace ferrox {

// Avahi's event loop hooks on Qt's: a watch is a QSocketNotifier per
// direction, a timeout a single-shot QTimer, all on the thread that makes
// them (the panel's or the headless loop's); no thread of its own. Avahi
// may free a watch or a timeout from inside its own callback: the Qt objects
// are then only disabled at once and deleted by the event loop.
class QtAvahiPoll {
 public:
  QtAvahiPoll();
  QtAvahiPoll(const QtAvahiPoll&) = delete;
  QtAvahiPoll& operator=(const QtAvahiPoll&) = delete;

  // Valid while this object lives.
  const AvahiPoll* Api() const { return &api_; }

 private:
  AvahiPoll api_;
};

}  // namespace ferrox
