#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "tests/e2e/harness/child_process.h"

namespace ferrox::e2e {

// A command that e2e_driver.exe refused ("err ...") or did not answer.
class DriverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The Linux end of e2e_driver.exe: one command line out, one answer line in.
// The commands are listed in tests/e2e/driver/e2e_driver.cpp (Dispatch).
class DriverClient {
 public:
  explicit DriverClient(ChildProcess& process) : process_(process) {}

  // Sends a command and returns its answer after "ok" (without the "ok ").
  // Throws DriverError on "err" or when no answer comes in time.
  std::string Do(const std::string& command, Millis timeout = 60s);
  // The same, but an "err" answer comes back as nullopt.
  std::optional<std::string> Try(const std::string& command, Millis timeout = 60s);

 private:
  std::string Exchange(const std::string& command, Millis timeout);

  ChildProcess& process_;
};

// The value of "key=value" in an answer, with %XX escapes decoded; throws
// DriverError when the answer has no such field.
std::string Field(const std::string& answer, const std::string& key);
int IntField(const std::string& answer, const std::string& key);

// "%20" and the like back to bytes.
std::string Unescape(const std::string& text);

// "a,b,c,d" as four numbers.
struct Quad {
  int a = 0, b = 0, c = 0, d = 0;
  friend bool operator==(const Quad&, const Quad&) = default;
};
Quad ParseQuad(const std::string& text);

}  // namespace ferrox::e2e
