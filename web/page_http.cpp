#include "web/page_http.h"

#include <algorithm>
#include <cctype>

#include "language/translate.h"

namespace ferrox::web {
namespace {

constexpr const char* kForeignHost = TrLater("this server answers only to this computer's own names and addresses");

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool IsLoopback(std::string_view address) { return address.rfind("127.", 0) == 0 || address == "::1"; }
bool IsLinkLocal(std::string_view address) { return Lower(address).rfind("fe80:", 0) == 0; }
bool IsAny(std::string_view address) { return address.empty() || address == "0.0.0.0" || address == "::"; }

std::string Url(std::string_view address, uint16_t port) {
  const bool v6 = address.find(':') != std::string_view::npos;
  std::string url = "http://";
  if (v6) url += '[';
  url += address;
  if (v6) url += ']';
  url += ':';
  url += std::to_string(port);
  url += '/';
  return url;
}

HttpAnswer Text(int status, std::string body) {
  HttpAnswer answer;
  answer.status = status;
  answer.headers = SecurityHeaders();
  answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  answer.headers.emplace_back("Cache-Control", "no-store");
  answer.body = std::move(body) + "\n";
  return answer;
}

}  // namespace

OwnNames::OwnNames(std::vector<std::string> names) {
  for (std::string& name : names) names_.push_back(Lower(name));
  for (const char* always : {"localhost", "127.0.0.1", "::1"}) names_.emplace_back(always);
}

bool OwnNames::Contains(std::string_view name) const {
  const std::string lower = Lower(name);
  return std::find(names_.begin(), names_.end(), lower) != names_.end();
}

std::string HostOf(std::string_view header) {
  if (header.empty() || header.size() > kMaxHostBytes) return {};
  std::string_view host = header;
  std::string_view rest;
  if (header.front() == '[') {
    const std::size_t close = header.find(']');
    if (close == std::string_view::npos || close == 1) return {};
    host = header.substr(1, close - 1);
    rest = header.substr(close + 1);
    if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return {};
  } else {
    const std::size_t colon = header.find(':');
    host = header.substr(0, colon);
    if (colon != std::string_view::npos) rest = header.substr(colon);
    if (host.empty()) return {};
    for (char c : host) {
      const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
      if (!allowed) return {};
    }
  }
  if (!rest.empty() && (rest.front() != ':' || !IsPort(rest.substr(1)))) return {};
  std::string lower = Lower(host);
  // "name." is the same name as "name".
  if (lower.size() > 1 && lower.back() == '.') lower.pop_back();
  return lower;
}

bool HostAllowed(std::string_view header, const OwnNames& own) {
  const std::string host = HostOf(header);
  return !host.empty() && own.Contains(host);
}

bool OriginAllowed(std::string_view host, bool hasOrigin, std::string_view origin) {
  if (!hasOrigin) return true;
  if (host.empty() || host.size() > kMaxHostBytes || origin.size() > kMaxHostBytes + 8) return false;
  return Lower(origin) == "http://" + Lower(host);
}

std::string ContentTypeOf(std::string_view fileName) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
  };
  const std::string lower = Lower(fileName);
  for (const auto& [ending, type] : kTypes)
    if (EndsWith(lower, ending)) return std::string(type);
  return "application/octet-stream";
}

const std::vector<std::pair<std::string, std::string>>& SecurityHeaders() {
  static const std::vector<std::pair<std::string, std::string>> kHeaders = {
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
       "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
       "frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
  };
  return kHeaders;
}

HttpAnswer Refusal(std::string_view why) { return Text(403, Fill(Tr("Forbidden: %1."), {why})); }

std::string WebSocketRefusal(const Handshake& handshake, const OwnNames& own) {
  if (!handshake.hasHost || !HostAllowed(handshake.host, own)) return Tr(kForeignHost);
  if (!OriginAllowed(handshake.host, handshake.hasOrigin, handshake.origin))
    return Tr("a page of another site may not connect");
  if (handshake.path != kWebSocketPath) return Fill(Tr("the throttle's WebSocket is at %1"), {kWebSocketPath});
  return {};
}

PageFiles::PageFiles(std::vector<PageFile> files) {
  for (PageFile& file : files) {
    std::string path = file.path;
    files_.emplace(std::move(path), std::move(file));
  }
}

HttpAnswer PageFiles::Answer(const HttpRequest& request, const OwnNames& own) const {
  if (!request.hasHost || !HostAllowed(request.host, own))
    return Refusal(Tr(kForeignHost));
  const bool head = request.method == "HEAD";
  if (request.method != "GET" && !head) {
    HttpAnswer answer = Text(405, Tr("Method not allowed: only GET and HEAD."));
    answer.headers.emplace_back("Allow", "GET, HEAD");
    return answer;
  }
  const auto found = files_.find(request.path);
  if (found == files_.end()) {
    HttpAnswer answer = Text(404, Tr("Not found."));
    answer.sendBody = !head;
    return answer;
  }
  HttpAnswer answer;
  answer.headers = SecurityHeaders();
  answer.headers.emplace_back("Content-Type", found->second.contentType);
  // The page itself is asked for again on every load; what it loads may be
  // kept a few minutes.
  answer.headers.emplace_back("Cache-Control", request.path == "/" ? "no-cache" : "max-age=300");
  answer.body = found->second.body;
  answer.sendBody = !head;
  return answer;
}

std::size_t PageFiles::TotalBytes() const {
  std::size_t total = 0;
  for (const auto& [path, file] : files_) total += file.body.size();
  return total;
}

std::vector<std::string> PageAddresses(std::string_view listen, const std::vector<std::string>& addresses,
                                       uint16_t port) {
  if (!IsAny(listen)) return {Url(listen, port)};
  std::vector<std::string> urls;
  for (const std::string& address : addresses)
    if (!IsLoopback(address) && !IsLinkLocal(address)) urls.push_back(Url(address, port));
  if (urls.empty()) urls.push_back(Url("127.0.0.1", port));
  return urls;
}

}  // namespace ferrox::web
