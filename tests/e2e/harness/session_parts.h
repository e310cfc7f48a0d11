#pragma once

// Small helpers shared by the parts of Session (session.cpp,
// wine_session.cpp, native_session.cpp).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/e2e/harness/child_process.h"

namespace ferrox::e2e {

// Waits until `done` holds; false on timeout.
template <typename F>
bool Poll(Millis timeout, F done) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void RequireFile(const std::string& path, const std::string& what, const std::string& hint) {
  if (!std::filesystem::is_regular_file(path))
    throw std::runtime_error(what + " not found at " + path + ": " + hint);
}

}  // namespace ferrox::e2e
