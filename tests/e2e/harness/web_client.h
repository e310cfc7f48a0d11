#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"

namespace ferrox::e2e {

// An HTTP answer as a test reads it: the status, the head's lines after the
// status line, and the body.
struct HttpReply {
  int status = 0;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  // The value of a header (name compared without regard to case); empty
  // when missing.
  std::string Header(const std::string& name) const;
};

// One request to 127.0.0.1:`port` with the Host header `host` (empty: none
// at all), and the answer read until the server closes or the body's
// length has come.
HttpReply HttpRequestTo(uint16_t port, const std::string& method, const std::string& path, const std::string& host,
                        Millis timeout = 10s);

// A page of the browser throttle as the tests play it, without a browser:
// one WebSocket to 127.0.0.1, opened with the handshake's Host, Origin and
// path as the test chooses (a browser's would be the page's own), text
// messages out (masked, as a client's must be), messages in, and a
// transcript of both directions ("> " sent, "< " received).
class WebClient {
 public:
  struct Options {
    std::string host;                   // the Host header; empty: 127.0.0.1:PORT
    std::optional<std::string> origin;  // none: no Origin header (not a browser)
    std::string path = "/ws";
  };

  // Connects, retrying until `timeout` while the server is not listening
  // yet, and makes the handshake; throws std::runtime_error when it cannot
  // connect. A refused handshake leaves Open() false and Refusal() with the
  // answer.
  WebClient(uint16_t port, Options options, std::string name = "page", Millis timeout = 10s);
  WebClient(uint16_t port, std::string name = "page") : WebClient(port, Options{}, std::move(name)) {}
  ~WebClient();
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  bool Open() const { return open_; }
  const HttpReply& Refusal() const { return refusal_; }

  // One text message.
  void Send(const std::string& text);
  void Send(const char* text) { Send(std::string(text)); }
  void Send(const nlohmann::json& message) { Send(message.dump()); }
  // One frame as it is (opcode 1 text, 2 binary, 0 the next part of a
  // message, ...), masked; `last` false for a message's frame that more
  // frames follow.
  void Frame(int opcode, const std::string& payload, bool last = true);
  // Waits for the first message of `type` among those not yet taken and
  // returns it, taking it and those before it; empty when it does not come
  // within the timeout.
  std::optional<nlohmann::json> Await(const std::string& type, Millis timeout = 10s);
  // Every message received but not taken yet, after waiting `quiet` for more.
  std::vector<nlohmann::json> Drain(Millis quiet = 300ms);
  // The close code once the server has closed the WebSocket (or the
  // connection: 1006) within the timeout, else empty.
  std::optional<int> AwaitClosed(Millis timeout = 10s);
  // Closes the TCP connection at once, with no close frame: a phone that
  // leaves the network or a tab killed.
  void Drop();

  const std::vector<std::string>& Transcript() const { return transcript_; }
  const std::string& name() const { return name_; }

 private:
  bool ReadSome(Millis timeout);
  void TakeFrames();

  int fd_ = -1;
  bool open_ = false;
  std::optional<int> closed_;
  std::string name_;
  std::string pending_;
  std::string partial_;  // a message's frames so far
  HttpReply refusal_;
  std::vector<nlohmann::json> messages_;
  std::vector<std::string> transcript_;
};

}  // namespace ferrox::e2e
