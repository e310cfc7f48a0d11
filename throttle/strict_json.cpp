#include "throttle/strict_json.h"

#include <algorithm>
#include <set>
#include <vector>

#include "language/translate.h"

namespace ferrox {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxReason = 100;

// The reason of a syntax error in nlohmann's words, without the bytes it
// last read (those are the text's and may be anything).
std::string SyntaxReason(const std::string& what) {
  std::string reason = Tr("not valid JSON");
  const std::size_t dash = what.find(" - ");
  if (dash == std::string::npos) return reason;
  std::string detail = what.substr(dash + 3);
  if (const std::size_t read = detail.find("; last read"); read != std::string::npos)
    detail.erase(read);
  detail.erase(std::remove_if(detail.begin(), detail.end(),
                              [](char c) { return c < 0x20 || c >= 0x7F; }),
               detail.end());
  if (detail.size() > kMaxReason) detail.resize(kMaxReason);
  return detail.empty() ? reason : reason + " (" + detail + ")";
}

}  // namespace

StrictJson ReadStrictJson(std::string_view text, int maxDepth) {
  StrictJson result;
  std::vector<std::set<std::string>> keys;
  bool twice = false;
  bool tooDeep = false;
  const Json::parser_callback_t check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth > maxDepth) tooDeep = true;
    switch (event) {
      case Json::parse_event_t::object_start: keys.emplace_back(); break;
      case Json::parse_event_t::object_end: if (!keys.empty()) keys.pop_back(); break;
      case Json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second && !twice) {
          twice = true;
          result.key = parsed.get<std::string>();
        }
        break;
      default: break;
    }
    // What lies deeper is not even kept.
    return !tooDeep;
  };

  try {
    result.value = Json::parse(text.begin(), text.end(), check);
  } catch (const Json::parse_error& e) {
    result.fault = StrictJson::Fault::Syntax;
    result.byte = e.byte;
    result.reason = SyntaxReason(e.what());
  } catch (const Json::exception&) {
    result.fault = StrictJson::Fault::Number;
  }
  if (result.fault == StrictJson::Fault::None) {
    if (tooDeep) result.fault = StrictJson::Fault::TooDeep;
    else if (twice) result.fault = StrictJson::Fault::KeyTwice;
  }
  if (result.fault != StrictJson::Fault::None) result.value = nullptr;
  if (result.fault != StrictJson::Fault::KeyTwice) result.key.clear();
  return result;
}

}  // namespace ferrox
