#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ferrox {

// JSON from outside (a layout file, a page's message), read strictly: a
// value nested deeper than the reader's format goes, or a key given twice
// in one object (which the parser alone takes silently, the last one
// winning), is refused like a syntax error. Nothing of the text itself is
// kept in what is reported, so that it may be shown as it is.
struct StrictJson {
  enum class Fault {
    None,      // `value` holds the text's value
    Syntax,    // not JSON: `byte` and `reason`
    Number,    // a number too large to read
    TooDeep,   // nested deeper than the reader's limit
    KeyTwice,  // a key given twice in one object: `key`
  };

  nlohmann::json value;
  Fault fault = Fault::None;
  // Syntax: where the parser stopped, counted from 1 (one past the end for
  // a text that ends too soon).
  std::size_t byte = 0;
  // Syntax: "not valid JSON" and the parser's reason in brackets, without
  // the bytes it last read; printable ASCII only.
  std::string reason;
  // KeyTwice: the first key given twice, as the text has it (may be any
  // bytes: quote it before showing it).
  std::string key;
};

// Reads `text`; containers nested more than `maxDepth` deep (the top level
// is depth 1) are a fault. The first fault found is reported: a syntax
// error before the others.
StrictJson ReadStrictJson(std::string_view text, int maxDepth);

}  // namespace ferrox
