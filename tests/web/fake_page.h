#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/web_throttle_server.h"

namespace ferrox {

using Json = nlohmann::json;

// One page's end of the WebSocket: every message the core sent it, read
// back as JSON (a message that is not JSON fails the test), and how it was
// closed.
struct FakePage final : WebConnection {
  void Send(std::string_view message) override {
    Json parsed = Json::parse(message, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << message;
    EXPECT_TRUE(parsed.is_object() && parsed.contains("type")) << message;
    received.push_back(std::move(parsed));
  }
  void Close(WebClose code) override { closes.push_back(code); }

  // The messages sent since the last call.
  std::vector<Json> Take() { return std::exchange(received, {}); }
  // Only the types of the messages sent since the last call.
  std::vector<std::string> Types() {
    std::vector<std::string> types;
    for (const Json& message : Take()) types.push_back(message.value("type", ""));
    return types;
  }

  std::vector<Json> received;
  std::vector<WebClose> closes;
};

// A JSON value written in a test.
inline Json J(std::string_view text) { return Json::parse(text); }

}  // namespace ferrox
