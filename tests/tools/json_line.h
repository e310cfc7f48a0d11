#pragma once

// A small reader for the JSON lines that ferrox-sim logs, so that the tests
// read the log as any other program would, not through the simulator's own
// types.

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ferrox::sim::testing_json {

struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  bool Has(const std::string& key) const { return fields.count(key) != 0; }
  const Json& operator[](const std::string& key) const {
    const auto it = fields.find(key);
    if (it == fields.end()) throw std::out_of_range("no field " + key);
    return it->second;
  }
  int Int() const { return int(number); }
  std::vector<int> Ints() const {
    std::vector<int> out;
    for (const Json& j : items) out.push_back(j.Int());
    return out;
  }
  std::vector<bool> Bools() const {
    std::vector<bool> out;
    for (const Json& j : items) out.push_back(j.boolean);
    return out;
  }
};

class JsonParser {
 public:
  explicit JsonParser(std::string_view in) : in_(in) {}

  // The one value that the whole text holds; none when it is not JSON.
  std::optional<Json> ParseAll() {
    std::optional<Json> value = Value();
    Space();
    if (!value || at_ != in_.size()) return std::nullopt;
    return value;
  }

 private:
  void Space() {
    while (at_ < in_.size() && std::isspace(static_cast<unsigned char>(in_[at_]))) ++at_;
  }
  bool Eat(char c) {
    Space();
    if (at_ < in_.size() && in_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    if (in_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  std::optional<std::string> String() {
    if (!Eat('"')) return std::nullopt;
    std::string out;
    while (at_ < in_.size() && in_[at_] != '"') {
      if (in_[at_] == '\\') {
        if (++at_ >= in_.size()) return std::nullopt;
        const char c = in_[at_];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        out += in_[at_];
      }
      ++at_;
    }
    if (at_ >= in_.size()) return std::nullopt;
    ++at_;
    return out;
  }
  std::optional<Json> Value() {
    Space();
    if (at_ >= in_.size()) return std::nullopt;
    Json j;
    const char c = in_[at_];
    if (c == '{') {
      ++at_;
      j.type = Json::Type::Object;
      if (Eat('}')) return j;
      do {
        auto key = String();
        if (!key || !Eat(':')) return std::nullopt;
        auto value = Value();
        if (!value) return std::nullopt;
        j.fields[*key] = std::move(*value);
      } while (Eat(','));
      if (!Eat('}')) return std::nullopt;
    } else if (c == '[') {
      ++at_;
      j.type = Json::Type::Array;
      if (Eat(']')) return j;
      do {
        auto value = Value();
        if (!value) return std::nullopt;
        j.items.push_back(std::move(*value));
      } while (Eat(','));
      if (!Eat(']')) return std::nullopt;
    } else if (c == '"') {
      auto s = String();
      if (!s) return std::nullopt;
      j.type = Json::Type::String;
      j.text = *s;
    } else if (Word("true") || Word("false")) {
      j.type = Json::Type::Bool;
      j.boolean = c == 't';
    } else if (Word("null")) {
      j.type = Json::Type::Null;
    } else {
      const std::string rest(in_.substr(at_, 64));
      char* end = nullptr;
      j.number = std::strtod(rest.c_str(), &end);
      if (end == rest.c_str()) return std::nullopt;
      j.type = Json::Type::Number;
      at_ += std::size_t(end - rest.c_str());
    }
    return j;
  }

  std::string_view in_;
  std::size_t at_ = 0;
};

inline std::optional<Json> ParseJson(std::string_view text) { return JsonParser(text).ParseAll(); }

}  // namespace ferrox::sim::testing_json
