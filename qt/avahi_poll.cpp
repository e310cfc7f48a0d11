#include "qt/avahi_poll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <climits>

// Avahi declares these two types and leaves them to the event loop it runs
// on.
struct AvahiWatch {
  int fd;
  AvahiWatchEvent wanted;
  AvahiWatchEvent happened;  // during the callback only
  AvahiWatchCallback callback;
  void* userdata;
  QSocketNotifier* read;
  QSocketNotifier* write;
};

struct AvahiTimeout {
  AvahiTimeoutCallback callback;
  void* userdata;
  QTimer* timer;
};

namespace ferrox {
namespace {

constexpr int kReadEvents = AVAHI_WATCH_IN | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP;

void Fire(AvahiWatch* watch, AvahiWatchEvent event) {
  watch->happened = event;
  // The callback may free the watch: nothing touches it afterwards.
  watch->callback(watch, watch->fd, event, watch->userdata);
}

void Enable(AvahiWatch* watch) {
  watch->read->setEnabled((watch->wanted & kReadEvents) != 0);
  watch->write->setEnabled((watch->wanted & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* WatchNew(const AvahiPoll*, int fd, AvahiWatchEvent event,
                     AvahiWatchCallback callback, void* userdata) {
  auto* watch = new AvahiWatch{fd, event, AvahiWatchEvent(0), callback, userdata,
                               new QSocketNotifier(fd, QSocketNotifier::Read),
                               new QSocketNotifier(fd, QSocketNotifier::Write)};
  QObject::connect(watch->read, &QSocketNotifier::activated, [watch] {
    Fire(watch, AvahiWatchEvent(AVAHI_WATCH_IN & watch->wanted ? AVAHI_WATCH_IN : AVAHI_WATCH_HUP));
  });
  QObject::connect(watch->write, &QSocketNotifier::activated,
                   [watch] { Fire(watch, AVAHI_WATCH_OUT); });
  Enable(watch);
  return watch;
}

void WatchUpdate(AvahiWatch* watch, AvahiWatchEvent event) {
  watch->wanted = event;
  Enable(watch);
}

AvahiWatchEvent WatchGetEvents(AvahiWatch* watch) { return watch->happened; }

void WatchFree(AvahiWatch* watch) {
  for (QSocketNotifier* notifier : {watch->read, watch->write}) {
    notifier->setEnabled(false);
    notifier->disconnect();
    notifier->deleteLater();
  }
  delete watch;
}

// Milliseconds from now to Avahi's absolute time, which it reads from the
// wall clock.
int MillisecondsUntil(const timeval& when) {
  timeval now{};
  gettimeofday(&now, nullptr);
  const long long ms = (long long)(when.tv_sec - now.tv_sec) * 1000 +
                       (when.tv_usec - now.tv_usec + 999) / 1000;
  return int(std::clamp<long long>(ms, 0, INT_MAX));
}

void TimeoutUpdate(AvahiTimeout* timeout, const timeval* when) {
  timeout->timer->stop();
  if (when) timeout->timer->start(MillisecondsUntil(*when));
}

AvahiTimeout* TimeoutNew(const AvahiPoll*, const timeval* when, AvahiTimeoutCallback callback,
                         void* userdata) {
  auto* timeout = new AvahiTimeout{callback, userdata, new QTimer};
  timeout->timer->setSingleShot(true);
  QObject::connect(timeout->timer, &QTimer::timeout,
                   [timeout] { timeout->callback(timeout, timeout->userdata); });
  TimeoutUpdate(timeout, when);
  return timeout;
}

void TimeoutFree(AvahiTimeout* timeout) {
  timeout->timer->stop();
  timeout->timer->disconnect();
  timeout->timer->deleteLater();
  delete timeout;
}

}  // namespace

QtAvahiPoll::QtAvahiPoll()
    : api_{nullptr,      WatchNew,   WatchUpdate,  WatchGetEvents,
           WatchFree,    TimeoutNew, TimeoutUpdate, TimeoutFree} {}

}  // namespace ferrox
