/*
 * Drives a headless Chromium through a chromedriver child process, speaking WebDriver as JSON over
 * plain HTTP on the loopback. The constructor starts the driver, waits until it answers and opens
 * one session. The page and window methods then go through Command, which puts the session's
 * prefix before the path, and Call, which throws on a failed answer, down to Exchange, which opens
 * a new socket for each request. Elements are held as ids that belong to that session. The
 * destructor ends the session while the driver still runs, then stops the driver.
 */
#include "tests/e2e/harness/browser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/harness/phone_client.h"

namespace ferrox::e2e {
namespace {

// The key under which WebDriver wraps an element's id in JSON. All reads ids out by it, and Ref
// wraps them again for script arguments and pointer origins.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Whether an HTTP answer has come whole: chromedriver keeps the connection
// open after it, whatever the request asked, so the length tells.
bool Complete(const std::string& answer) {
  const std::size_t head = answer.find("\r\n\r\n");
  if (head == std::string::npos) return false;
  std::string headers = answer.substr(0, head);
  for (char& c : headers) c = char(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t length = headers.find("\r\ncontent-length:");
  // The searched text is 17 characters long, and stoul skips the space after it. With the blank
  // line at 100 and a length of 20, the answer is whole at 124 bytes.
  if (length != std::string::npos) return answer.size() >= head + 4 + std::stoul(headers.substr(length + 17));
  // The closing chunk is five bytes, so head + 4 + 5 is the least length. Below it the compare
  // could reach back into the headers.
  if (headers.find("transfer-encoding: chunked") != std::string::npos)
    return answer.size() >= head + 9 && answer.compare(answer.size() - 5, 5, "0\r\n\r\n") == 0;
  // With neither header the end can't be told, so Exchange reads on until the peer closes or the
  // time runs out.
  return false;
}

// One HTTP/1.1 exchange with chromedriver on 127.0.0.1, the connection
// closed after it; the status and the body.
std::pair<int, std::string> Exchange(uint16_t port, const std::string& method, const std::string& path,
                                     const std::string& body, Millis timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  // A port that nobody listens on yet gives status 0 instead of an exception, which lets the
  // constructor simply ask again.
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return {0, ""};
  }
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    // send may take only part of the request, hence the loop. MSG_NOSIGNAL makes a closed
    // connection an error here; without it SIGPIPE could end the whole test program.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += std::size_t(n);
  }
  std::string answer;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The time left is worked out anew before each wait, so the timeout bounds the whole answer
    // and not each piece. It must be above zero when it reaches poll, which takes a negative value
    // as no limit.
    const auto left = std::chrono::duration_cast<Millis>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, std::size_t(n));
    if (Complete(answer)) break;
  }
  ::close(fd);
  const std::size_t head = answer.find("\r\n\r\n");
  // "HTTP/1.1 " is nine characters, so the three digits of the status start at index 9 below.
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || head == std::string::npos) return {0, ""};
  std::string payload = answer.substr(head + 4);
  std::string headers = answer.substr(0, head);
  for (char& c : headers) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (headers.find("transfer-encoding: chunked") != std::string::npos) {
    std::string whole;
    // Each chunk is its size in hex, a line end, the data and a line end. In
    // "4\r\nabcd\r\n0\r\n\r\n" the first line ends at 1, the data starts at 3, and the next size
    // is read at 1 + 2 + 4 + 2 = 9, where the zero ends the loop.
    for (std::size_t at = 0;;) {
      const std::size_t line = payload.find("\r\n", at);
      if (line == std::string::npos) break;
      const std::size_t size = std::stoul(payload.substr(at, line - at), nullptr, 16);
      if (size == 0) break;
      whole += payload.substr(line + 2, size);
      at = line + 2 + size + 2;
    }
    payload = whole;
  }
  return {std::stoi(answer.substr(9, 3)), payload};
}

// Gathers six bits a character and puts out a byte once eight are there. "TWE=" gives 'M' after 12
// bits, with 4 kept, then 'a' after 10, with 2 left over and dropped. Padding and line breaks are
// skipped, and old bits running off the top of the value do no harm, as only the low ones are
// read.
std::string Base64Decode(const std::string& text) {
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (char c : text) {
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '+') d = 62;
    else if (c == '/') d = 63;
    else continue;
    value = (value << 6) | unsigned(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((value >> bits) & 0xFF));
    }
  }
  return out;
}

// Quotes a text for use in a selector: a"b becomes "a\"b", so that a quote within a name does not
// end the string early.
std::string CssString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

Browser::Browser(const std::string& work, const Viewport& viewport, const std::string& language) {
  std::filesystem::create_directories(work + "/chromium");
  port_ = FreeLoopbackPort();
  driver_ = ChildProcess({"/usr/bin/chromedriver", "--port=" + std::to_string(port_), "--allowed-ips=127.0.0.1",
                          "--log-path=" + work + "/chromedriver.log"},
                         {}, {"", work + "/chromedriver.err", false}, work);
  const auto end = std::chrono::steady_clock::now() + 20s;
  // The process may be running before it listens. The deadline is looked at between tries, so the
  // last try can run a little past it.
  while (Exchange(port_, "GET", "/status", "", 2s).first != 200) {
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("chromedriver did not answer");
    std::this_thread::sleep_for(50ms);
  }
  Json args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--disable-default-apps", "--mute-audio",
               "--no-pings", "--disable-domain-reliability", "--disable-client-side-phishing-detection",
               // No name resolves but the loopback's: whatever Chromium
               // might fetch of its own goes nowhere.
               "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
               "--user-data-dir=" + work + "/chromium/profile"};
  // Chromium refuses to start as root with its sandbox on.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  if (!language.empty()) args.push_back("--lang=" + language);
  Json chrome = {{"binary", "/usr/bin/chromium"}, {"args", args}};
  if (!language.empty()) chrome["prefs"] = {{"intl.accept_languages", language}};
  // The metrics are set for a viewport without touch as well, so the page's size comes from here
  // in both cases and not from the window.
  chrome["mobileEmulation"] = {{"deviceMetrics",
                                {{"width", viewport.width}, {"height", viewport.height},
                                 {"pixelRatio", viewport.touch ? 2 : 1}, {"touch", viewport.touch},
                                 {"mobile", viewport.touch}}}};
  // The logging preferences have to be asked for when the session is made; Log reads what they
  // collect.
  const Json capabilities = {{"capabilities",
                              {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions", chrome},
                                                {"goog:loggingPrefs", {{"performance", "ALL"}, {"browser", "ALL"}}}}}}}};
  // Call and not Command, since there is no session id yet to put in the path.
  session_ = Call("POST", "/session", capabilities).at("sessionId").get<std::string>();
}

Browser::~Browser() {
  // Exchange and not Call, which throws on any status but 200; an exception leaving a destructor
  // would end the program.
  if (!session_.empty()) Exchange(port_, "DELETE", "/session/" + session_, "", 20s);
  driver_.Stop(5s);
}

Json Browser::Call(const std::string& method, const std::string& path, const Json& body) {
  const auto [status, text] = Exchange(port_, method, path, body.is_null() ? "" : body.dump(), 60s);
  // Parsing without exceptions yields a discarded value for broken or empty text, so the error
  // below can quote the raw answer along with the status.
  Json answer = Json::parse(text, nullptr, false);
  if (status != 200 || answer.is_discarded() || !answer.contains("value")) {
    std::string why = answer.is_discarded() ? text : answer.dump();
    throw std::runtime_error("WebDriver " + method + " " + path + ": " + std::to_string(status) + " " +
                             why.substr(0, 600));
  }
  return answer["value"];
}

Json Browser::Command(const std::string& method, const std::string& path, const Json& body) {
  // WebDriver wants a JSON object with every POST, even for commands without parameters such as
  // Minimize.
  return Call(method, "/session/" + session_ + path, method == "POST" && body.is_null() ? Json::object() : body);
}

Json Browser::Ref(const Element& element) { return {{kElementKey, element.id}}; }

void Browser::Open(const std::string& url) { Command("POST", "/url", {{"url", url}}); }

std::string Browser::NewWindow() {
  // The new window does not become the current one: commands go to the old window until the handle
  // is passed to SwitchTo.
  return Command("POST", "/window/new", {{"type", "window"}}).at("handle").get<std::string>();
}

std::string Browser::Window() { return Command("GET", "/window").get<std::string>(); }

void Browser::SwitchTo(const std::string& handle) { Command("POST", "/window", {{"handle", handle}}); }

void Browser::Minimize() { Command("POST", "/window/minimize"); }

// WebDriver has no restore command, but setting a window's rectangle brings it back from being
// minimized first.
void Browser::Restore() { Command("POST", "/window/rect", {{"width", 800}, {"height", 600}}); }

std::vector<Element> Browser::All(const std::string& css, const Element* within) {
  // The plural form answers with an empty list when nothing matches, where the singular one gives
  // an error. Find relies on that to ask repeatedly.
  const Json found = Command("POST", within ? "/element/" + within->id + "/elements" : "/elements",
                             {{"using", "css selector"}, {"value", css}});
  std::vector<Element> elements;
  for (const Json& e : found) elements.push_back({e.at(kElementKey).get<std::string>()});
  return elements;
}

Element Browser::Find(const std::string& css, Millis timeout, const Element* within) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<Element> found = All(css, within);
    if (!found.empty()) return found.front();
    // Checked after the search, so even a timeout of zero looks once.
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("no element matches " + css);
    std::this_thread::sleep_for(20ms);
  }
}

Element Browser::Named(const std::string& tag, const std::string& name, const Element* within) {
  // Matches the aria-label attribute as written. Label, by contrast, asks for the name the browser
  // computes, which can come from other sources.
  return Find(tag + "[aria-label=" + CssString(name) + "]", 5s, within);
}

void Browser::Click(const Element& element) { Command("POST", "/element/" + element.id + "/click"); }

std::string Browser::Attribute(const Element& element, const std::string& name) {
  const Json value = Command("GET", "/element/" + element.id + "/attribute/" + name);
  // A missing attribute comes back as null, so it can't be told from an empty one here.
  return value.is_string() ? value.get<std::string>() : "";
}

Json Browser::Property(const Element& element, const std::string& name) {
  return Command("GET", "/element/" + element.id + "/property/" + name);
}

std::string Browser::Text(const Element& element) {
  return Command("GET", "/element/" + element.id + "/text").get<std::string>();
}

std::string Browser::Label(const Element& element) {
  return Command("GET", "/element/" + element.id + "/computedlabel").get<std::string>();
}

std::string Browser::Role(const Element& element) {
  return Command("GET", "/element/" + element.id + "/computedrole").get<std::string>();
}

void Browser::Finger(const Json& actions) {
  const Json finger = {{"type", "pointer"}, {"id", "finger"}, {"parameters", {{"pointerType", "touch"}}},
                       {"actions", actions}};
  Command("POST", "/actions", {{"actions", Json::array({finger})}});
  // Releases whatever is still pressed and resets the input state, so that the next gesture starts
  // afresh.
  Command("DELETE", "/actions");
}

void Browser::Touch(const Element& element, Millis hold) {
  // With an element as origin, offsets count from its centre, so 0, 0 touches the middle.
  Finger({{{"type", "pointerMove"}, {"x", 0}, {"y", 0}, {"origin", Ref(element)}},
          {{"type", "pointerDown"}, {"button", 0}},
          {{"type", "pause"}, {"duration", hold.count()}},
          {{"type", "pointerUp"}, {"button", 0}}});
}

void Browser::Swipe(const Element& element, int fromX, int toX, Millis duration) {
  // Both x values are offsets from the element's centre: from 100 to -100 the finger travels 200
  // pixels to the left, within the given duration.
  Finger({{{"type", "pointerMove"}, {"x", fromX}, {"y", 0}, {"origin", Ref(element)}},
          {{"type", "pointerDown"}, {"button", 0}},
          {{"type", "pointerMove"}, {"duration", duration.count()}, {"x", toX}, {"y", 0}, {"origin", Ref(element)}},
          {{"type", "pointerUp"}, {"button", 0}}});
}

// Puts a finger down and leaves it there until TouchEnd, which Finger can't do as it releases
// everything at its end. The DevTools command takes viewport coordinates and no element, so a
// script first works out the centre.
void Browser::TouchStart(const Element& element) {
  const Json box = Script("const r = arguments[0].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];",
                          Json::array({Ref(element)}));
  Command("POST", "/goog/cdp/execute",
          {{"cmd", "Input.dispatchTouchEvent"},
           {"params", {{"type", "touchStart"}, {"touchPoints", Json::array({{{"x", box[0]}, {"y", box[1]}}})}}}});
}

void Browser::TouchEnd(bool cancel) {
  Command("POST", "/goog/cdp/execute",
          {{"cmd", "Input.dispatchTouchEvent"},
           {"params", {{"type", cancel ? "touchCancel" : "touchEnd"}, {"touchPoints", Json::array()}}}});
}

void Browser::Keys(const std::string& keys) {
  Json actions = Json::array();
  for (std::size_t at = 0; at < keys.size();) {
    // One character of UTF-8 at a time: WebDriver's special keys lie in
    // the private use area, three bytes each.
    const unsigned char lead = static_cast<unsigned char>(keys[at]);
    // The lead byte tells the length: 0xC3 starts two bytes, and 0xEE, which starts the special
    // key U+E007, three. Each key is let go before the next goes down, so a modifier in the text
    // is not held for the keys after it.
    const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string key = keys.substr(at, size);
    at += size;
    actions.push_back({{"type", "keyDown"}, {"value", key}});
    actions.push_back({{"type", "keyUp"}, {"value", key}});
  }
  Command("POST", "/actions", {{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}})}});
}

Json Browser::Script(const std::string& body, const Json& args) {
  // The body is run as a function's body: it needs a return to give a value, and finds args in
  // arguments. An exception in the page becomes an error answer, on which Call throws.
  return Command("POST", "/execute/sync", {{"script", body}, {"args", args}});
}

bool Browser::Until(const std::string& body, Millis timeout, const Json& args) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Only a JSON true counts; a script that returns 1 or a non-empty string is asked again until
    // the time is up.
    if (Script(body, args) == true) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
}

void Browser::Screenshot(const std::string& pngPath) {
  // The picture comes as base64 text of a PNG, so the decoded bytes are written unchanged.
  std::ofstream(pngPath, std::ios::binary) << Base64Decode(Command("GET", "/screenshot").get<std::string>());
}

Json Browser::Log(const std::string& type) { return Command("POST", "/se/log", {{"type", type}}); }

std::vector<int> Browser::Processes() const {
  std::map<int, int> parent;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the directory listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // The program's name stands in parentheses and may itself hold spaces or a parenthesis, so the
    // last one is sought. In "42 (a) b) S 7" the text from close + 2 is "S 7", the state and the
    // parent.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::vector<int> tree = {driver_.pid()};
  // The map goes by pid, and a child can have a lower one than its parent, so passes repeat until
  // one adds nothing. With driver 900, its child 950 and that one's child 120, the first pass adds
  // 950, the second 120, and the third ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent)
      if (std::find(tree.begin(), tree.end(), ppid) != tree.end() && std::find(tree.begin(), tree.end(), pid) == tree.end()) {
        tree.push_back(pid);
        grew = true;
      }
  }
  return tree;
}

}  // namespace ferrox::e2e
