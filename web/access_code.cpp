#include "web/access_code.h"

#include <algorithm>

namespace ferrox::web {

bool SameCode(std::string_view given, std::string_view code) {
  // Every byte of the longer one is looked at, whatever the earlier ones
  // were: the differences are gathered, never acted on early.
  unsigned difference = given.size() == code.size() ? 0u : 1u;
  const std::size_t length = std::max(given.size(), code.size());
  for (std::size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    const auto b = static_cast<unsigned char>(i < code.size() ? code[i] : 0);
    difference |= unsigned(a ^ b);
  }
  return difference == 0;
}

void AccessGate::SetCode(std::string code) {
  code_ = std::move(code);
  wrongInARow_ = 0;
  pausedUntil_ = {};
}

AccessGate::Verdict AccessGate::Try(std::string_view given, ThrottleClock::time_point now) {
  if (!Required()) return Verdict::Granted;
  if (now < pausedUntil_) return Verdict::Paused;
  if (SameCode(given, code_)) {
    wrongInARow_ = 0;
    return Verdict::Granted;
  }
  // 1, 2, 4, ... seconds, at most kLongestPause (reached at 64).
  pausedUntil_ = now + std::min<std::chrono::seconds>(kFirstPause * (1 << wrongInARow_), kLongestPause);
  if (wrongInARow_ < 6) ++wrongInARow_;
  return Verdict::Wrong;
}

long long AccessGate::PauseLeft(ThrottleClock::time_point now) const {
  if (now >= pausedUntil_) return 0;
  return std::chrono::ceil<std::chrono::seconds>(pausedUntil_ - now).count();
}

}  // namespace ferrox::web
