#include "throttle/layout_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "language/translate.h"
#include "throttle/strict_json.h"

namespace ferrox {

const LayoutLoco* Layout::FindLoco(int address) const {
  for (const LayoutLoco& loco : locomotives)
    if (loco.address == address) return &loco;
  return nullptr;
}

const LayoutTurnout* Layout::FindTurnout(int address) const {
  for (const LayoutTurnout& turnout : turnouts)
    if (turnout.address == address) return &turnout;
  return nullptr;
}

const LayoutContact* Layout::FindContact(int module, int contact) const {
  for (const LayoutContact& named : contacts)
    if (named.module == module && named.contact == contact) return &named;
  return nullptr;
}

namespace {

using Json = nlohmann::json;

// Deeper than anything the format holds, shallow enough that no value of a
// hostile file is ever nested far.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxQuotedKey = 32;

// The separators of the phones' protocol: a name holding one would split
// its line.
constexpr std::string_view kSeparators[] = {"]\\[", "}|{", "<;>"};

// Where in the file and what is wrong with it.
struct Bad {
  std::string where;  // "turnouts[3].address"; empty for the file as a whole
  std::string why;
};

// A key of the file, quoted for a message: printable ASCII as it is, any
// other byte as '?', and shortened.
std::string Quote(std::string_view key) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < key.size() && i < kMaxQuotedKey; ++i) {
    const auto byte = static_cast<unsigned char>(key[i]);
    quoted += byte >= 0x20 && byte < 0x7F ? char(byte) : '?';
  }
  if (key.size() > kMaxQuotedKey) quoted += "...";
  return quoted + "\"";
}

std::string Index(const std::string& where, std::size_t i) {
  return where + "[" + std::to_string(i) + "]";
}

std::string Field(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

// The kinds of value a message names, in English (translated as told).
constexpr const char* kText = TrLater("text");
constexpr const char* kTrueOrFalse = TrLater("true or false");
constexpr const char* kAnObject = TrLater("an object");
constexpr const char* kAList = TrLater("a list");
constexpr const char* kAWholeNumber = TrLater("a whole number");

const char* KindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return kText;
    case Json::value_t::boolean: return kTrueOrFalse;
    case Json::value_t::object: return kAnObject;
    case Json::value_t::array: return kAList;
    case Json::value_t::null: return "null";
    default: return TrLater("a number");
  }
}

[[noreturn]] void WrongType(const std::string& where, const char* wanted, const Json& value) {
  throw Bad{where, Fill(Tr("must be %1, not %2"), {Tr(wanted), Tr(KindOf(value))})};
}

// An object whose keys are all among `known`.
const Json& Object(const Json& value, const std::string& where,
                   std::initializer_list<std::string_view> known) {
  if (!value.is_object()) WrongType(where, kAnObject, value);
  for (const auto& [key, unused] : value.items()) {
    (void)unused;
    if (std::find(known.begin(), known.end(), key) == known.end())
      throw Bad{where, Fill(Tr("unknown key %1"), {Quote(key)})};
  }
  return value;
}

const Json& List(const Json& value, const std::string& where, std::size_t max) {
  if (!value.is_array()) WrongType(where, kAList, value);
  if (value.size() > max)
    throw Bad{where, Fill(Tr("%1 entries, at most %2"), {std::to_string(value.size()), std::to_string(max)})};
  return value;
}

const Json& Required(const Json& object, const std::string& where, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end()) throw Bad{where, Fill(Tr("lacks %1"), {Quote(key)})};
  return *found;
}

// A whole number in [min, max]; `suffix` follows the range in the message
// (" for P50").
int Number(const Json& value, const std::string& where, int min, int max,
           const std::string& suffix = {}) {
  if (!value.is_number()) WrongType(where, kAWholeNumber, value);
  if (!value.is_number_integer()) throw Bad{where, Tr("must be a whole number")};
  const bool inRange = value.is_number_unsigned()
                           ? value.get<uint64_t>() <= uint64_t(max) && int64_t(value.get<uint64_t>()) >= min
                           : value.get<int64_t>() >= min && value.get<int64_t>() <= max;
  if (!inRange)
    throw Bad{where, Fill(Tr("%1 is outside %2-%3"), {value.dump(), std::to_string(min), std::to_string(max)}) +
                         suffix};
  return int(value.get<int64_t>());
}

bool Flag(const Json& value, const std::string& where) {
  if (!value.is_boolean()) WrongType(where, kTrueOrFalse, value);
  return value.get<bool>();
}

// A name for the phones: 1-64 bytes, no control character (C0, DEL, or C1
// as UTF-8), no separator. The parser has already refused any text that is
// not UTF-8.
std::string Name(const Json& value, const std::string& where) {
  if (!value.is_string()) WrongType(where, kText, value);
  const std::string& name = value.get_ref<const std::string&>();
  if (name.empty() || name.size() > LayoutLimits::kMaxNameBytes)
    throw Bad{where, Fill(Tr("must be 1-%1 bytes long, not %2"),
                          {std::to_string(LayoutLimits::kMaxNameBytes), std::to_string(name.size())})};
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const bool c1 = byte == 0xC2 && i + 1 < name.size() &&
                    static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1)
      throw Bad{where, Tr("holds a control character")};
  }
  for (std::string_view separator : kSeparators)
    if (name.find(separator) != std::string::npos)
      throw Bad{where, Fill(Tr("holds \"%1\", which the phones read as a separator"), {separator})};
  return name;
}

// A function number as a key: "0" to "28", written as the number is.
bool FunctionNumber(const std::string& key, int& number) {
  if (key.empty() || key.size() > 2 || (key.size() == 2 && key[0] == '0')) return false;
  number = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number <= kMaxFunction;
}

class Reader {
 public:
  explicit Reader(LineMode mode) : mode_(mode), suffix_(std::string(" ") + (mode == LineMode::P50 ? Tr("for P50") : Tr("for P50X"))) {}

  Layout Read(const Json& root) {
    if (!root.is_object()) throw Bad{"", Fill(Tr("must hold one JSON object, not %1"), {Tr(KindOf(root))})};
    Object(root, "", {"locomotives", "turnouts", "routes", "contacts", "coil_ms"});
    Layout layout;
    if (auto it = root.find("coil_ms"); it != root.end())
      layout.coilMs = Number(*it, "coil_ms", LayoutLimits::kMinCoilMs, LayoutLimits::kMaxCoilMs);
    if (auto it = root.find("locomotives"); it != root.end()) {
      const Json& list = List(*it, "locomotives", LayoutLimits::kMaxLocomotives);
      for (std::size_t i = 0; i < list.size(); ++i)
        layout.locomotives.push_back(Loco(list[i], Index("locomotives", i)));
    }
    if (auto it = root.find("turnouts"); it != root.end()) {
      const Json& list = List(*it, "turnouts", LayoutLimits::kMaxTurnouts);
      for (std::size_t i = 0; i < list.size(); ++i)
        layout.turnouts.push_back(Turnout(list[i], Index("turnouts", i)));
    }
    if (auto it = root.find("routes"); it != root.end()) {
      const Json& list = List(*it, "routes", LayoutLimits::kMaxRoutes);
      for (std::size_t i = 0; i < list.size(); ++i)
        layout.routes.push_back(Route(list[i], Index("routes", i)));
    }
    if (auto it = root.find("contacts"); it != root.end()) {
      const Json& list = List(*it, "contacts", LayoutLimits::kMaxContacts);
      for (std::size_t i = 0; i < list.size(); ++i)
        layout.contacts.push_back(Contact(list[i], Index("contacts", i)));
    }
    return layout;
  }

 private:
  // A turnout or locomotive address, listed once in its list.
  int Address(const Json& value, const std::string& where, int max,
              std::map<int, std::string>& seen) {
    const int address = Number(value, where, 1, max, suffix_);
    const auto [earlier, added] = seen.emplace(address, where);
    if (!added)
      throw Bad{where, Fill(Tr("%1 is listed twice (also at %2)"), {std::to_string(address), earlier->second})};
    return address;
  }

  LayoutLoco Loco(const Json& value, const std::string& where) {
    Object(value, where, {"name", "address", "functions"});
    LayoutLoco loco;
    loco.name = Name(Required(value, where, "name"), Field(where, "name"));
    loco.address = Address(Required(value, where, "address"), Field(where, "address"),
                           LayoutLimits::MaxLocoAddress(mode_), locos_);
    if (auto it = value.find("functions"); it != value.end()) {
      const std::string functions = Field(where, "functions");
      if (!it->is_object()) WrongType(functions, kAnObject, *it);
      for (const auto& [key, label] : it->items()) {
        int number = 0;
        if (!FunctionNumber(key, number))
          throw Bad{functions,
                    Fill(Tr("%1 is not a function number 0-%2"), {Quote(key), std::to_string(kMaxFunction)})};
        const std::string at = Field(functions, key);
        LayoutFunction& function = loco.functions[std::size_t(number)];
        if (label.is_string()) {
          function.name = Name(label, at);
          continue;
        }
        if (!label.is_object()) WrongType(at, TrLater("text or an object"), label);
        Object(label, at, {"name", "momentary"});
        function.name = Name(Required(label, at, "name"), Field(at, "name"));
        if (auto momentary = label.find("momentary"); momentary != label.end())
          function.momentary = Flag(*momentary, Field(at, "momentary"));
      }
    }
    return loco;
  }

  LayoutTurnout Turnout(const Json& value, const std::string& where) {
    Object(value, where, {"name", "address"});
    LayoutTurnout turnout;
    turnout.name = Name(Required(value, where, "name"), Field(where, "name"));
    turnout.address = Address(Required(value, where, "address"), Field(where, "address"),
                              LayoutLimits::MaxTurnoutAddress(mode_), turnouts_);
    return turnout;
  }

  LayoutRoute Route(const Json& value, const std::string& where) {
    Object(value, where, {"name", "turnouts"});
    LayoutRoute route;
    route.name = Name(Required(value, where, "name"), Field(where, "name"));
    const std::string stepsAt = Field(where, "turnouts");
    const Json& steps = List(Required(value, where, "turnouts"), stepsAt, LayoutLimits::kMaxRouteSteps);
    if (steps.empty()) throw Bad{stepsAt, Tr("a route sets at least one turnout")};
    std::map<int, std::string> inRoute;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::string at = Index(stepsAt, i);
      Object(steps[i], at, {"address", "thrown"});
      RouteStep step;
      const std::string addressAt = Field(at, "address");
      step.address = Number(Required(steps[i], at, "address"), addressAt, 1,
                            LayoutLimits::MaxTurnoutAddress(mode_), suffix_);
      if (!turnouts_.count(step.address))
        throw Bad{addressAt, Fill(Tr("turnout %1 is not listed in turnouts"), {std::to_string(step.address)})};
      const auto [earlier, added] = inRoute.emplace(step.address, addressAt);
      if (!added)
        throw Bad{addressAt, Fill(Tr("turnout %1 is set twice in this route (also at %2)"),
                                  {std::to_string(step.address), earlier->second})};
      step.thrown = Flag(Required(steps[i], at, "thrown"), Field(at, "thrown"));
      route.steps.push_back(step);
    }
    return route;
  }

  // A feedback contact, whatever the command set (P50 reads none, but the
  // file is the same), listed once.
  LayoutContact Contact(const Json& value, const std::string& where) {
    Object(value, where, {"name", "module", "contact"});
    LayoutContact contact;
    contact.name = Name(Required(value, where, "name"), Field(where, "name"));
    contact.module = Number(Required(value, where, "module"), Field(where, "module"), 1, Contacts::kMaxModule);
    contact.contact =
        Number(Required(value, where, "contact"), Field(where, "contact"), 1, Contacts::kContactsPerModule);
    const auto [earlier, added] = contacts_.emplace(std::pair{contact.module, contact.contact}, where);
    if (!added)
      throw Bad{where, Fill(Tr("contact %1 is listed twice (also at %2)"),
                            {ContactNumber(contact.module, contact.contact), earlier->second})};
    return contact;
  }

  LineMode mode_;
  std::string suffix_;
  std::map<int, std::string> locos_;     // address: where it is listed
  std::map<int, std::string> turnouts_;
  std::map<std::pair<int, int>, std::string> contacts_;  // module and contact: where
};

// Line and column (from 1) of the byte at `offset` (from 1, as the parser
// counts).
std::string Place(std::string_view bytes, std::size_t offset) {
  const std::size_t at = offset > 0 ? offset - 1 : 0;  // may be the end of the file
  const std::string_view before = bytes.substr(0, std::min(at, bytes.size()));
  const std::size_t line = 1 + std::size_t(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lineEnd = before.rfind('\n');
  const std::size_t lineStart = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
  return Fill(Tr("line %1, column %2"), {std::to_string(line), std::to_string(at - lineStart + 1)});
}

std::string TooLarge(std::string_view fileName) {
  return std::string(fileName) + ": " +
         Fill(Tr("the file is larger than %1 bytes"), {std::to_string(LayoutLimits::kMaxFileBytes)});
}

LayoutResult Failure(std::string error) {
  LayoutResult result;
  result.error = std::move(error);
  return result;
}

}  // namespace

LayoutResult ReadLayout(std::string_view bytes, std::string_view fileName, LineMode mode) {
  const std::string name(fileName);
  if (bytes.size() > LayoutLimits::kMaxFileBytes) return Failure(TooLarge(fileName));

  const StrictJson read = ReadStrictJson(bytes, kMaxDepth);
  switch (read.fault) {
    case StrictJson::Fault::None: break;
    case StrictJson::Fault::Syntax: return Failure(name + ": " + Place(bytes, read.byte) + ": " + read.reason);
    case StrictJson::Fault::Number: return Failure(name + ": " + Tr("not valid JSON (a number too large to read)"));
    case StrictJson::Fault::TooDeep:
      return Failure(name + ": " + Fill(Tr("values nested deeper than %1 levels"), {std::to_string(kMaxDepth)}));
    case StrictJson::Fault::KeyTwice:
      return Failure(name + ": " + Fill(Tr("the key %1 is given twice in one object"), {Quote(read.key)}));
  }

  try {
    LayoutResult result;
    result.layout = Reader(mode).Read(read.value);
    return result;
  } catch (const Bad& bad) {
    return Failure(name + ": " + (bad.where.empty() ? "" : bad.where + ": ") + bad.why);
  }
}

LayoutResult ReadLayoutFile(const std::filesystem::path& path, LineMode mode) {
  // As UTF-8: path::string() on Windows converts to the ANSI code page and
  // throws for a name that it cannot hold.
  const std::u8string utf8 = path.u8string();
  const std::string name(utf8.begin(), utf8.end());
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    LayoutResult result = Failure(name + ": " + Tr("no such file"));
    result.missing = !error;
    return result;
  }
  if (std::filesystem::is_directory(path, error)) return Failure(name + ": " + Tr("is a folder, not a file"));

  std::ifstream file(path, std::ios::binary);
  if (!file) return Failure(name + ": " + Tr("cannot be opened"));
  std::string bytes(LayoutLimits::kMaxFileBytes + 1, '\0');
  file.read(bytes.data(), std::streamsize(bytes.size()));
  if (file.bad()) return Failure(name + ": " + Tr("cannot be read"));
  bytes.resize(std::size_t(file.gcount()));
  if (bytes.size() > LayoutLimits::kMaxFileBytes) return Failure(TooLarge(name));
  return ReadLayout(bytes, name, mode);
}

LayoutResult ReadStartLayout(const std::optional<std::filesystem::path>& named,
                             const std::filesystem::path& defaultPath, LineMode mode) {
  if (named) {
    LayoutResult result = ReadLayoutFile(*named, mode);
    result.missing = false;  // the user asked for this file: its absence is an error
    return result;
  }
  LayoutResult result = ReadLayoutFile(defaultPath, mode);
  if (result.missing) result.error.clear();
  return result;
}

}  // namespace ferrox
