#include "qt/avahi_announcer.h"

#include <QCoreApplication>

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

namespace ferrox {

AvahiLibrary AvahiLibrary::System() {
  return {avahi_client_new,        avahi_client_free,
          avahi_client_errno,      avahi_entry_group_new,
          avahi_entry_group_free,  avahi_entry_group_reset,
          avahi_entry_group_commit, avahi_entry_group_add_service_strlst,
          avahi_alternative_service_name, avahi_free,
          avahi_strerror};
}

AvahiAnnouncer::AvahiAnnouncer(const AvahiLibrary& library, const AvahiPoll* poll,
                               std::function<void(const std::string&)> tell)
    : library_(library), poll_(poll), tell_(std::move(tell)) {}

AvahiAnnouncer::~AvahiAnnouncer() { Withdraw(); }

bool AvahiAnnouncer::Announce(uint16_t port, const std::string& name) {
  Withdraw();
  port_ = port;
  name_ = name;
  failed_ = false;
  int error = 0;
  // The state callback may run before this returns, with the client.
  client_ = library_.clientNew(poll_, AvahiClientFlags(0), ClientChanged, this, &error);
  if (!client_) {
    Fail(library_.strerror(error));
    return false;
  }
  return !failed_;
}

void AvahiAnnouncer::Withdraw() {
  if (group_) library_.groupFree(group_);
  group_ = nullptr;
  if (client_) library_.clientFree(client_);
  client_ = nullptr;
}

void AvahiAnnouncer::ClientChanged(AvahiClient* client, AvahiClientState state, void* self) {
  auto& announcer = *static_cast<AvahiAnnouncer*>(self);
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      announcer.Register(client);
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The host's own name is being settled: register again once running.
      if (announcer.group_) announcer.library_.groupReset(announcer.group_);
      break;
    case AVAHI_CLIENT_FAILURE:
      announcer.Fail(announcer.library_.strerror(announcer.library_.clientErrno(client)));
      break;
    case AVAHI_CLIENT_CONNECTING:
      break;
  }
}

void AvahiAnnouncer::GroupChanged(AvahiEntryGroup*, AvahiEntryGroupState state, void* self) {
  auto& announcer = *static_cast<AvahiAnnouncer*>(self);
  if (state == AVAHI_ENTRY_GROUP_COLLISION) {
    announcer.Rename();
  } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
    announcer.Fail(QCoreApplication::translate("ferrox", "the daemon withdrew the service").toStdString());
  }
}

void AvahiAnnouncer::Register(AvahiClient* client) {
  if (!group_) group_ = library_.groupNew(client, GroupChanged, this);
  if (!group_) {
    Fail(library_.strerror(library_.clientErrno(client)));
    return;
  }
  library_.groupReset(group_);
  // Each name that another service already holds is replaced by the next
  // alternative; the bound keeps a misbehaving daemon from looping.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int result =
        library_.addService(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                            name_.c_str(), kServiceType, nullptr, nullptr, port_, nullptr);
    if (result == AVAHI_ERR_COLLISION) {
      char* next = library_.alternativeServiceName(name_.c_str());
      if (!next) break;
      name_ = next;
      library_.free(next);
      continue;
    }
    if (result < 0 || library_.groupCommit(group_) < 0) break;
    return;
  }
  Fail(library_.strerror(library_.clientErrno(client)));
}

void AvahiAnnouncer::Rename() {
  char* next = library_.alternativeServiceName(name_.c_str());
  if (!next) {
    Fail(QCoreApplication::translate("ferrox", "no other name is left").toStdString());
    return;
  }
  name_ = next;
  library_.free(next);
  tell_(QCoreApplication::translate("ferrox", "ferrox: another service on the network is called so; the phone server is "
                                    "announced as %1.")
            .arg(QString::fromStdString(name_))
            .toStdString());
  if (client_) Register(client_);
}

void AvahiAnnouncer::Fail(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  tell_(QCoreApplication::translate("ferrox", "ferrox: the phone server is not announced (Avahi: %1); phones connect by this "
                                    "computer's address.")
            .arg(QString::fromStdString(why))
            .toStdString());
}

}  // namespace ferrox
