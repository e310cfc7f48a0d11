#pragma once

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/strlst.h>

#include <cstdint>
#include <functional>
#include <string>

#include "throttle/service_announcer.h"

namespace ferrox {

// The few functions of libavahi-client that the announcer calls, as a table
// that a test fills with fakes. System() is the real library.
struct AvahiLibrary {
  AvahiClient* (*clientNew)(const AvahiPoll*, AvahiClientFlags, AvahiClientCallback, void*, int*);
  void (*clientFree)(AvahiClient*);
  int (*clientErrno)(AvahiClient*);
  AvahiEntryGroup* (*groupNew)(AvahiClient*, AvahiEntryGroupCallback, void*);
  int (*groupFree)(AvahiEntryGroup*);
  int (*groupReset)(AvahiEntryGroup*);
  int (*groupCommit)(AvahiEntryGroup*);
  int (*addService)(AvahiEntryGroup*, AvahiIfIndex, AvahiProtocol, AvahiPublishFlags, const char*,
                    const char*, const char*, const char*, uint16_t, AvahiStringList*);
  char* (*alternativeServiceName)(const char*);
  void (*free)(void*);
  const char* (*strerror)(int);

  static AvahiLibrary System();
};

// Announces the phone server through the system's Avahi daemon, on every
// interface, as `name` of type _withrottle._tcp. Registration goes on in
// the background on the poll's event loop; when another service on the
// network has the name, the announcer takes Avahi's alternative ("Ferrox
// #2") and registers again. When the daemon is missing or fails, one line
// says so through `tell` and the server runs unannounced.
class AvahiAnnouncer final : public ServiceAnnouncer {
 public:
  // The poll must outlive the announcer. `tell` receives each line for
  // stderr, without a line end.
  AvahiAnnouncer(const AvahiLibrary& library, const AvahiPoll* poll,
                 std::function<void(const std::string&)> tell);
  ~AvahiAnnouncer() override;
  AvahiAnnouncer(const AvahiAnnouncer&) = delete;
  AvahiAnnouncer& operator=(const AvahiAnnouncer&) = delete;

  bool Announce(uint16_t port, const std::string& name) override;
  void Withdraw() override;

  // The name asked for last, after any renames.
  const std::string& Name() const { return name_; }

 private:
  static void ClientChanged(AvahiClient* client, AvahiClientState state, void* self);
  static void GroupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self);
  void Register(AvahiClient* client);
  void Rename();
  void Fail(const std::string& why);

  AvahiLibrary library_;
  const AvahiPoll* poll_;
  std::function<void(const std::string&)> tell_;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  std::string name_;
  uint16_t port_ = 0;
  bool failed_ = false;  // told once
};

}  // namespace ferrox
