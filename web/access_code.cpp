#include "web/access_code.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "language/translate.h"

namespace ferrox::web {

bool SameCode(std::string_view given, std::string_view code) {
  // Every byte of the longer one is looked at, whatever the earlier ones
  // were: the differences are gathered, never acted on early.
  unsigned difference = given.size() == code.size() ? 0u : 1u;
  const std::size_t length = std::max(given.size(), code.size());
  for (std::size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    const auto b = static_cast<unsigned char>(i < code.size() ? code[i] : 0);
    difference |= unsigned(a ^ b);
  }
  return difference == 0;
}

void AccessGate::SetCode(std::string code) {
  code_ = std::move(code);
  wrongInARow_ = 0;
  pausedUntil_ = {};
}

AccessGate::Verdict AccessGate::Try(std::string_view given, ThrottleClock::time_point now) {
  if (!Required()) return Verdict::Granted;
  if (now < pausedUntil_) return Verdict::Paused;
  if (SameCode(given, code_)) {
    wrongInARow_ = 0;
    return Verdict::Granted;
  }
  // 1, 2, 4, ... seconds, at most kLongestPause (reached at 64).
  pausedUntil_ = now + std::min<std::chrono::seconds>(kFirstPause * (1 << wrongInARow_), kLongestPause);
  if (wrongInARow_ < 6) ++wrongInARow_;
  return Verdict::Wrong;
}

long long AccessGate::PauseLeft(ThrottleClock::time_point now) const {
  if (now >= pausedUntil_) return 0;
  return std::chrono::ceil<std::chrono::seconds>(pausedUntil_ - now).count();
}

}  // namespace ferrox::web

namespace ferrox::web {

AccessCodeFile ReadAccessCode(std::string_view bytes, std::string_view fileName) {
  AccessCodeFile result;
  const std::string name(fileName);
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && space(line.front())) line.remove_prefix(1);
  while (!line.empty() && space(line.back())) line.remove_suffix(1);
  if (line.empty()) {
    result.error = Fill(Tr("%1 holds no access code"), {name});
  } else if (line.size() > AccessCodeFile::kMaxCodeBytes) {
    result.error = Fill(Tr("%1: the access code is longer than %2 bytes"),
                        {name, std::to_string(AccessCodeFile::kMaxCodeBytes)});
  } else if (std::any_of(line.begin(), line.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    result.error = Fill(Tr("%1: the access code holds a control character"), {name});
  } else {
    result.code = std::string(line);
  }
  return result;
}

AccessCodeFile ReadAccessCodeFile(const std::filesystem::path& path) {
  // As UTF-8, as a layout file's name.
  const std::u8string utf8 = path.u8string();
  const std::string name(utf8.begin(), utf8.end());
  std::error_code error;
  if (!std::filesystem::exists(path, error) && !error) {
    AccessCodeFile result;
    result.missing = true;
    return result;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return {{}, false, Fill(Tr("cannot read the access code file %1"), {name})};
  std::string bytes(AccessCodeFile::kMaxFileBytes + 1, '\0');
  file.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(std::size_t(file.gcount()));
  if (bytes.size() > AccessCodeFile::kMaxFileBytes)
    return {{}, false,
            Fill(Tr("%1 is longer than %2 bytes"), {name, std::to_string(AccessCodeFile::kMaxFileBytes)})};
  return ReadAccessCode(bytes, name);
}

}  // namespace ferrox::web
