#include "station/railway/contacts.h"

#include <algorithm>

namespace ferrox {
namespace {

// The bit of contact 1-16 in a module's word, as the box gives it.
uint16_t Bit(int contact) { return uint16_t(1u << (Contacts::kContactsPerModule - contact)); }

bool InRange(int module) { return module >= 1 && module <= Contacts::kMaxModule; }

}  // namespace

std::string ContactNumber(int module, int contact) {
  return std::to_string(module) + "." + std::to_string(contact);
}

bool Contacts::On(int module, int contact) const {
  if (!InRange(module) || contact < 1 || contact > kContactsPerModule) return false;
  return (modules_[std::size_t(module)] & Bit(contact)) != 0;
}

void Contacts::AddObserver(ContactObserver* observer) { observers_.push_back(observer); }

void Contacts::RemoveObserver(ContactObserver* observer) { std::erase(observers_, observer); }

void Contacts::ContactsReported(int module, uint16_t contacts) {
  if (!InRange(module)) return;
  uint16_t& known = modules_[std::size_t(module)];
  const uint16_t changed = known ^ contacts;
  known = contacts;
  if (!changed) return;
  // A copy: an observer may add or remove observers while it is told.
  const std::vector<ContactObserver*> observers = observers_;
  for (int contact = 1; contact <= kContactsPerModule; ++contact) {
    if (!(changed & Bit(contact))) continue;
    const ContactChange change{module, contact, (contacts & Bit(contact)) != 0};
    for (ContactObserver* observer : observers)
      if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
        observer->ContactChanged(change);
  }
}

}  // namespace ferrox
