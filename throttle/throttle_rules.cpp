#include "throttle/throttle_rules.h"

#include <algorithm>

namespace ferrox {
namespace {

constexpr std::size_t kMaxNameLength = 32;

}  // namespace

std::chrono::milliseconds ThrottleTickInterval(const StationCapabilities& capabilities) {
  using std::chrono::milliseconds;
  return capabilities.readsState ? milliseconds(100) : milliseconds(1000);
}

void MessageBudget::Refill(ThrottleClock::time_point now) {
  const std::chrono::duration<double> since = now - last_;
  credit_ = std::min<double>(ThrottleLimits::kBurstMessages,
                             credit_ + since.count() * ThrottleLimits::kMessagesPerSecond);
  last_ = now;
}

std::string PrintableName(std::string_view text) {
  std::string clean;
  for (char c : text) {
    if (clean.size() == kMaxNameLength) break;
    if (c >= 0x20 && c < 0x7F) clean += c;
  }
  return clean;
}

std::string AddressRangeText(int maxAddress, std::string_view asked) {
  return Fill(Tr("Ferrox drives addresses 1 to %1 only; %2 is not one of them."),
              {std::to_string(maxAddress), asked});
}

bool StartHold(Railway& railway, LocoHold& hold, ThrottleClock::time_point now) {
  if (!railway.Capabilities().readsState) {
    hold.pending = false;
    return true;
  }
  // Set before asking: the answer may come from inside Query.
  hold.pending = true;
  hold.deadline = now + ThrottleLimits::kAcquireTimeout;
  railway.Query(hold.address);
  return false;
}

void StopLocomotives(Railway& railway, const std::set<int>& addresses) {
  for (int address : addresses) railway.SetFineSpeed(address, 0, nullptr);
}

void FitTurnouts(TurnoutQueue& queue, const Layout& layout, std::span<const int> toRead) {
  queue.SetCoilTime(std::chrono::milliseconds(layout.coilMs));
  queue.ReadFromBox(toRead);
}

std::vector<int> NewlyListed(const Layout& before, const Layout& next) {
  std::vector<int> added;
  for (const LayoutTurnout& turnout : next.turnouts)
    if (!before.FindTurnout(turnout.address)) added.push_back(turnout.address);
  return added;
}

std::vector<int> ListedTurnouts(const Layout& layout) {
  std::vector<int> listed;
  for (const LayoutTurnout& turnout : layout.turnouts) listed.push_back(turnout.address);
  return listed;
}

int TurnoutAddressLimit(const TurnoutQueue* queue) {
  return queue ? queue->MaxAddress() : LayoutLimits::MaxTurnoutAddress(LineMode::P50X);
}

void TurnoutAskers::Asked(int address, ClientId client) {
  askedBy_[address] = client;
  lastTold_ = 0;
}

void TurnoutAskers::Clear() {
  askedBy_.clear();
  lastTold_ = 0;
}

TurnoutAskers::ClientId TurnoutAskers::AskedFor(const TurnoutCommand& command) const {
  const auto asked = askedBy_.find(command.address);
  return asked == askedBy_.end() ? 0 : asked->second;
}

bool TurnoutAskers::TellOnce(ClientId client, TurnoutRefusal why) {
  if (lastTold_ == client && lastWhy_ == why) return false;
  lastTold_ = client;
  lastWhy_ = why;
  return true;
}

}  // namespace ferrox
