#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "throttle/throttle_rules.h"

namespace ferrox::web {

// Whether `given` is `code`, compared in a time that depends on their
// lengths only, never on where they first differ.
bool SameCode(std::string_view given, std::string_view code);

// The access code that lets a page drive, and the pause after a wrong one.
//
// Without a code every page may drive. With one, a page drives once it has
// given it. Every wrong code makes every page wait before the next try
// (kFirstPause, doubled with each wrong code in a row up to kLongestPause),
// so that guessing stays slow however many connections guess; a right code
// ends the row. A code given during the pause is not compared at all.
class AccessGate {
 public:
  static constexpr std::chrono::seconds kFirstPause{1};
  static constexpr std::chrono::seconds kLongestPause{60};

  enum class Verdict { Granted, Wrong, Paused };

  // The code the program was given; empty: none. Forgets the wrong tries.
  void SetCode(std::string code);
  bool Required() const { return !code_.empty(); }
  const std::string& Code() const { return code_; }
  Verdict Try(std::string_view given, ThrottleClock::time_point now);
  // The whole seconds left of the pause (rounded up), 0 when there is none.
  long long PauseLeft(ThrottleClock::time_point now) const;

 private:
  std::string code_;
  int wrongInARow_ = 0;
  ThrottleClock::time_point pausedUntil_{};
};

// The access code from the file that holds it: its first line, without the
// spaces around it. A file that does not exist means no code (`missing`);
// one that cannot be read, is longer than kMaxFileBytes, or whose code is
// empty, longer than kMaxCodeBytes or holds a control character is an error
// (`error` says which, naming the file): a program then serves no page that
// could drive, rather than one that drives without the code that was meant.
struct AccessCodeFile {
  static constexpr std::size_t kMaxFileBytes = 1024;
  static constexpr std::size_t kMaxCodeBytes = 128;

  std::string code;
  bool missing = false;
  std::string error;
};
AccessCodeFile ReadAccessCode(std::string_view bytes, std::string_view fileName);
AccessCodeFile ReadAccessCodeFile(const std::filesystem::path& path);

}  // namespace ferrox::web
