#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "station/railway/command_station.h"

namespace ferrox {

// One feedback contact that went on (occupied) or off (free).
struct ContactChange {
  int module = 0;   // 1 to Contacts::kMaxModule
  int contact = 0;  // 1 to Contacts::kContactsPerModule
  bool on = false;

  friend bool operator==(const ContactChange&, const ContactChange&) = default;
};

// A contact as the box numbers it, module and contact: "2.5".
std::string ContactNumber(int module, int contact);

// A view of the feedback contacts: the headless log.
class ContactObserver {
 public:
  virtual ~ContactObserver() = default;
  virtual void ContactChanged(const ContactChange& change) = 0;
};

// The feedback contacts as the command station last reported them, whatever
// the command set: every module's 16 contacts, and the changes told one
// contact at a time.
//
// A contact never reported is free: the box reports, once it is asked, every
// module that has a contact on, and from then on every module that changed.
// A report is folded in whole and only the contacts that differ from what
// was known are told, in contact order (1 to 16), each after the whole
// module is recorded; a report that changes nothing tells nothing. Modules
// are 1 to kMaxModule: 1 to 31 are the s88 bus, the rest the box's other
// buses. A report for module 0 or one above kMaxModule is ignored.
//
// Single-threaded, like the railway. An observer removed during a
// notification is not told again.
class Contacts final : public ContactListener {
 public:
  static constexpr int kMaxModule = 128;
  static constexpr int kContactsPerModule = 16;

  // The contact's state; false for one never reported and for a module or
  // contact out of range.
  bool On(int module, int contact) const;

  void AddObserver(ContactObserver* observer);
  void RemoveObserver(ContactObserver* observer);

  // ContactListener: contact 1 in bit 15 ... contact 16 in bit 0.
  void ContactsReported(int module, uint16_t contacts) override;

 private:
  std::array<uint16_t, kMaxModule + 1> modules_{};  // [0] unused
  std::vector<ContactObserver*> observers_;
};

}  // namespace ferrox
