#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "throttle/throttle_server.h"

namespace ferrox {

// One phone's end of the connection: the lines the core wrote to it.
struct FakePhone final : ThrottleConnection {
  void Write(std::string_view bytes) override { received += bytes; }
  void Close() override { ++closed; }

  // The complete lines written since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(received.substr(start, end - start));
    received.erase(0, start);
    return lines;
  }

  std::string received;
  int closed = 0;
};

}  // namespace ferrox
