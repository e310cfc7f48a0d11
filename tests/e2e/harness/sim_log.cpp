#include "tests/e2e/harness/sim_log.h"

#include <cstdlib>
#include <fstream>
#include <thread>

namespace ferrox::e2e {
namespace {

// The text after `"key":` in a flat JSON object, or npos.
size_t ValueAt(const std::string& json, const std::string& key) {
  std::string pattern = "\"" + key + "\":";
  size_t at = json.find(pattern);
  return at == std::string::npos ? at : at + pattern.size();
}

std::string StringValue(const std::string& json, const std::string& key) {
  size_t at = ValueAt(json, key);
  if (at == std::string::npos || json[at] != '"') return "";
  std::string out;
  for (size_t i = at + 1; i < json.size() && json[i] != '"'; ++i) {
    if (json[i] == '\\' && i + 1 < json.size()) ++i;
    out += json[i];
  }
  return out;
}

}  // namespace

std::optional<SimRecord> ParseSimRecord(const std::string& json) {
  if (json.empty() || json.front() != '{') return std::nullopt;
  SimRecord r;
  if (size_t at = ValueAt(json, "t"); at != std::string::npos) r.t = std::strtod(&json[at], nullptr);
  r.kind = StringValue(json, "kind");
  r.line = StringValue(json, "line");
  if (size_t at = ValueAt(json, "bytes"); at != std::string::npos && json[at] == '[') {
    const char* p = &json[at + 1];
    while (*p && *p != ']') {
      char* end = nullptr;
      long v = std::strtol(p, &end, 10);
      if (end == p) break;
      r.bytes.push_back(static_cast<int>(v));
      p = end;
      while (*p == ',' || *p == ' ') ++p;
    }
  }
  if (size_t at = ValueAt(json, "open"); at != std::string::npos)
    r.open = json.compare(at, 4, "true") == 0;
  return r;
}

std::vector<SimRecord> SimLog::Records() const {
  std::vector<SimRecord> out;
  std::ifstream in(path_);
  std::string line;
  // A line without its end may still be being written: it is left for the
  // next read.
  while (std::getline(in, line)) {
    if (in.eof()) break;
    if (auto r = ParseSimRecord(line)) out.push_back(std::move(*r));
  }
  return out;
}

Bytes SimLog::AllBytes() const {
  Bytes out;
  for (const SimRecord& r : Records()) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  return out;
}

Bytes SimLog::WaitForBytes(size_t count, Millis timeout) const {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Bytes bytes = AllBytes();
    if (bytes.size() >= count || std::chrono::steady_clock::now() >= end) return bytes;
    std::this_thread::sleep_for(5ms);
  }
}

std::string SimLog::Line() const {
  std::vector<SimRecord> records = Records();
  return records.empty() ? "" : records.back().line;
}

}  // namespace ferrox::e2e
