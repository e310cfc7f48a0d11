#include "tests/e2e/harness/sim_log.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace ferrox::e2e {

std::string Hex(const Bytes& bytes) {
  std::string text;
  for (int byte : bytes) {
    char part[4];
    std::snprintf(part, sizeof part, "%02X", unsigned(byte));
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

bool IsChangePoll(const SimRecord& record) { return record.kind == "x_events" || record.kind == "x_loco_events"; }

std::vector<std::string> CommandLines(const std::vector<SimRecord>& records, std::size_t from, bool polls) {
  std::vector<std::string> lines;
  for (std::size_t i = from; i < records.size(); ++i) {
    const SimRecord& r = records[i];
    if (r.bytes.empty() || (!polls && IsChangePoll(r))) continue;
    lines.push_back(Hex(r.bytes) + " -> " + Hex(r.answer));
  }
  return lines;
}

std::optional<SimRecord> ParseSimRecord(const std::string& json) {
  const nlohmann::json object = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  try {
    SimRecord r;
    r.t = object.value("t", 0.0);
    if (object.contains("mono")) r.mono = object.at("mono").get<double>();
    r.kind = object.value("kind", "");
    r.bytes = object.value("bytes", Bytes{});
    r.line = object.value("line", "");
    if (object.contains("open")) r.open = object.at("open").get<bool>();
    r.answer = object.value("answer", Bytes{});
    return r;
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("ferrox-sim log line with a field of the wrong type (" + std::string(e.what()) +
                             "): " + json);
  }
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
