#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"

namespace ferrox::e2e {

using Json = nlohmann::json;

// The page's viewport as Chromium's device emulation makes it: a phone
// (390×844, touch) by default, or e.g. a tablet or a PC's 1024×768 with a
// mouse.
struct Viewport {
  int width = 390;
  int height = 844;
  bool touch = true;
};

// One element of a page, as WebDriver names it.
struct Element {
  std::string id;
};

// Debian's Chromium, headless, driven by chromedriver over WebDriver's HTTP
// on 127.0.0.1: a small client of our own. Chromium gets a fresh profile
// folder under `work` and no network of its own (no updates, no sync, no
// QUIC, no name resolved but 127.0.0.1); --no-sandbox only when running as
// root, which the sandbox refuses.
// Every call throws std::runtime_error with WebDriver's message when the
// command fails.
class Browser {
 public:
  // `language`, e.g. "de-DE", is the one the browser asks pages in; empty:
  // Chromium's own (English).
  Browser(const std::string& work, const Viewport& viewport, const std::string& language = "");
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  void Open(const std::string& url);
  // A second window of the same browser, and back to a window.
  std::string NewWindow();
  std::string Window();
  void SwitchTo(const std::string& handle);
  // The window minimized (its page hidden), and shown again.
  void Minimize();
  void Restore();

  // The elements that match a CSS selector, and the one element (thrown
  // when there is none within `timeout`).
  std::vector<Element> All(const std::string& css, const Element* within = nullptr);
  Element Find(const std::string& css, Millis timeout = 5s, const Element* within = nullptr);
  // The control whose aria-label is `name`, of a tag or role, e.g.
  // Named("button", "Stop"); inside `within` when given.
  Element Named(const std::string& tag, const std::string& name, const Element* within = nullptr);

  void Click(const Element& element);
  std::string Attribute(const Element& element, const std::string& name);
  // A DOM property (the slider's live "value", where the attribute is its
  // first one), as JSON.
  Json Property(const Element& element, const std::string& name);
  std::string Text(const Element& element);
  // The accessible name and role that Chromium computes.
  std::string Label(const Element& element);
  std::string Role(const Element& element);

  // A touch on the element's centre held for `hold`, with W3C actions.
  void Touch(const Element& element, Millis hold = 50ms);
  // A finger put down `fromX` pixels right of the element's centre and
  // moved to `toX`, then lifted.
  void Swipe(const Element& element, int fromX, int toX, Millis duration = 300ms);
  // A finger put down on the element's centre (touch events through the
  // DevTools protocol), and then lifted or cancelled by the browser.
  void TouchStart(const Element& element);
  void TouchEnd(bool cancel);
  void Keys(const std::string& keys);

  Json Script(const std::string& body, const Json& args = Json::array());
  // Waits until the script returns true; false after `timeout`.
  bool Until(const std::string& body, Millis timeout = 5s, const Json& args = Json::array());
  void Screenshot(const std::string& pngPath);
  // The entries of one of chromedriver's logs ("performance": the DevTools
  // protocol's events) since the last call.
  Json Log(const std::string& type);
  // Pids of the browser's processes: chromedriver's children and theirs.
  std::vector<int> Processes() const;

  static Json Ref(const Element& element);

 private:
  Json Call(const std::string& method, const std::string& path, const Json& body = nullptr);
  Json Command(const std::string& method, const std::string& path, const Json& body = nullptr);
  void Finger(const Json& actions);

  uint16_t port_ = 0;
  ChildProcess driver_;
  std::string session_;
};

}  // namespace ferrox::e2e
