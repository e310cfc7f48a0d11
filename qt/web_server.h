#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qt/command_line.h"
#include "qt/web_transport.h"
#include "station/railway/railway.h"
#include "web/web_throttle_server.h"

namespace ferrox {

// The file that holds the browser throttle's access code: the one that
// FERROX_WEB_CODE_FILE names (the packaged service's
// /etc/ferrox/web-access-code), else web-access-code in the program's
// settings folder (~/.config/Ferrox). Never the command line: a code there
// would show in every process list.
std::filesystem::path AccessCodePath();

// The browser throttle of the native program, as the command line asks for
// it: the protocol core over the railway, its HTTP and WebSocket transport
// with the page compiled in, and the access code from its file.
class WebServer {
 public:
  // The railway must outlive the server. `log` receives the core's lines
  // about pages that connect and leave, and the transport's refusals (empty:
  // none).
  WebServer(Railway& railway, std::function<void(const std::string&)> log = {});

  // Reads the access code and binds the address and port of the command
  // line; false with the reason in `error` when either fails (a code file
  // that is there but cannot be used serves no page rather than one that
  // drives without the code).
  bool Start(const CommandLine& commandLine, std::string& error);
  // Reads the access code file again: a good one (or none) replaces the code
  // in use, and the result says which; a bad one keeps the code in use and
  // returns the reason in `error`.
  bool ReloadAccessCode(std::string& error);
  bool CodeRequired() const { return core_.CodeRequired(); }
  quint16 Port() const { return transport_ ? transport_->Port() : 0; }
  // The page's addresses, one for each of the machine's (or the --listen)
  // address.
  std::vector<std::string> Addresses() const;
  // The protocol core: its layout and turnouts.
  WebThrottleServer& Core() { return core_; }
  // Called after a page's message has reached the core (see
  // WebTransport::SetDelivered); set before Start.
  void SetDelivered(std::function<void()> delivered) { delivered_ = std::move(delivered); }

 private:
  std::function<void(const std::string&)> log_;
  WebThrottleServer core_;
  std::unique_ptr<WebTransport> transport_;
  std::function<void()> delivered_;
  std::string listen_;
};

// What a page may do, in words for the start: "pages only watch until they
// give the access code" or "no access code: every page may drive".
std::string AccessSummary(bool codeRequired);

}  // namespace ferrox
