#include "tests/e2e/harness/driver_client.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace ferrox::e2e {

std::string DriverClient::Exchange(const std::string& command, Millis timeout) {
  std::string line = command + "\n";
  size_t written = 0;
  while (written < line.size()) {
    ssize_t n = write(process_.in(), line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw DriverError("e2e_driver.exe is gone (sending: " + command + ")");
    written += static_cast<size_t>(n);
  }
  std::optional<std::string> answer = process_.ReadLine(timeout);
  if (!answer) throw DriverError("e2e_driver.exe did not answer: " + command);
  return *answer;
}

std::optional<std::string> DriverClient::Try(const std::string& command, Millis timeout) {
  std::string answer = Exchange(command, timeout);
  if (answer == "ok") return std::string();
  if (answer.rfind("ok ", 0) == 0) return answer.substr(3);
  if (answer.rfind("err", 0) == 0) return std::nullopt;
  throw DriverError("e2e_driver.exe: '" + command + "' -> " + answer);
}

std::string DriverClient::Do(const std::string& command, Millis timeout) {
  std::string answer = Exchange(command, timeout);
  if (answer == "ok") return "";
  if (answer.rfind("ok ", 0) == 0) return answer.substr(3);
  throw DriverError("e2e_driver.exe: '" + command + "' -> " + answer);
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Field(const std::string& answer, const std::string& key) {
  std::istringstream words(answer);
  std::string word;
  while (words >> word)
    if (word.rfind(key + "=", 0) == 0) return Unescape(word.substr(key.size() + 1));
  throw DriverError("no field '" + key + "' in: " + answer);
}

int IntField(const std::string& answer, const std::string& key) {
  return static_cast<int>(std::strtol(Field(answer, key).c_str(), nullptr, 0));
}

Quad ParseQuad(const std::string& text) {
  Quad q;
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d", &q.a, &q.b, &q.c, &q.d) != 4)
    throw DriverError("not four numbers: " + text);
  return q;
}

}  // namespace ferrox::e2e
