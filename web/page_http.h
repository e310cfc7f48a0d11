#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferrox::web {

// The HTTP side of the browser throttle, without a socket: which requests
// are answered and how, whether a WebSocket may open, and the page's
// addresses. Every transport (the native program's Qt one, a later one for
// ferrox.exe) asks these and only writes what they decide.

// The path of the page's one WebSocket.
inline constexpr std::string_view kWebSocketPath = "/ws";
// The port the page is served on when none is given.
inline constexpr uint16_t kDefaultWebPort = 12080;
// Longer Host and Origin headers are refused unread.
inline constexpr std::size_t kMaxHostBytes = 255;

// The names this machine answers to, lower case: its host names, its
// addresses (IPv6 without brackets and without a zone), and localhost,
// 127.0.0.1 and ::1, which OwnNames adds itself.
class OwnNames {
 public:
  explicit OwnNames(std::vector<std::string> names = {});
  bool Contains(std::string_view name) const;

 private:
  std::vector<std::string> names_;
};

// The host of a Host header ("name", "name:port", "[v6]", "[v6]:port"),
// lower case and without brackets; empty when the header is no such thing
// (an empty host, a port that is not a number from 1 to 65535, anything
// after the brackets but a port, more than kMaxHostBytes).
std::string HostOf(std::string_view header);

// Whether a request with this Host header is for this machine: its host is
// one of `own`. Everything else is refused, so that a web site whose name
// was made to point at this machine (DNS rebinding) cannot reach the page.
bool HostAllowed(std::string_view header, const OwnNames& own);

// Whether a WebSocket whose handshake came with these Host and Origin
// headers may open: no Origin (a client that is not a browser), or the
// page's own origin, http:// and exactly the Host it was asked for (the
// host compared without regard to case). A page of any other site open in
// the same browser is refused.
bool OriginAllowed(std::string_view host, bool hasOrigin, std::string_view origin);

// One of the page's files: its path ("/" for the page), its content type
// and its bytes.
struct PageFile {
  std::string path;
  std::string contentType;
  std::string body;
};

// The content type of a page file by its name's ending: HTML, CSS,
// JavaScript, SVG, PNG, ICO, JSON (for a manifest), each in UTF-8 where it
// is text; application/octet-stream for any other.
std::string ContentTypeOf(std::string_view fileName);

// An HTTP request as the transport read it: the method as sent, the path
// without the query, and the Host header (`hasHost` false when missing).
struct HttpRequest {
  std::string_view method;
  std::string_view path;
  bool hasHost = false;
  std::string_view host;
};

// What to answer: the status, the headers (Content-Type among them) and the
// body. `sendBody` is false for HEAD: the headers tell the body's length,
// the body is not sent.
struct HttpAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool sendBody = true;
};

// The page's answers. Only GET and HEAD are served, and neither changes
// anything; another method is answered 405, a Host that is not this
// machine's 403, a path that is not one of the files 404. Every answer
// carries the security headers (SecurityHeaders), and the files a caching
// rule: the page (/) is checked again each time it is loaded, the files it
// loads are kept for a short while, so that a new program is seen soon.
class PageFiles {
 public:
  explicit PageFiles(std::vector<PageFile> files);
  HttpAnswer Answer(const HttpRequest& request, const OwnNames& own) const;
  // The bytes of every file together.
  std::size_t TotalBytes() const;

 private:
  std::map<std::string, PageFile, std::less<>> files_;
};

// The headers every answer carries: a content security policy that lets the
// page load only its own files and script (no inline script, nothing from
// another site, no frame around it), connect only to its own server, and
// no referrer and no content sniffing.
const std::vector<std::pair<std::string, std::string>>& SecurityHeaders();

// The answer to a request or WebSocket handshake that is refused: 403 with a
// short text saying why.
HttpAnswer Refusal(std::string_view why);

// A WebSocket handshake as the transport read it: the request's path and
// Host, and the Origin header (`hasOrigin` false when missing).
struct Handshake {
  std::string_view path;
  bool hasHost = false;
  std::string_view host;
  bool hasOrigin = false;
  std::string_view origin;
};

// Why the handshake is refused, in a few words, or empty when the WebSocket
// may open: its Host must be this machine's (HostAllowed), its Origin the
// page's own (OriginAllowed), its path kWebSocketPath.
std::string WebSocketRefusal(const Handshake& handshake, const OwnNames& own);

// The page's addresses for a person to type or scan: http://ADDRESS:PORT/
// for each address, IPv6 in brackets. `listen` is the address the server is
// bound to (empty: every address of the machine, then `addresses` are the
// machine's own, in the order given; loopback ones are left out unless
// there is nothing else).
std::vector<std::string> PageAddresses(std::string_view listen, const std::vector<std::string>& addresses,
                                       uint16_t port);

}  // namespace ferrox::web
