#pragma once
// The argument check every built-in command runs before its body: the page sends one JSON
// object with named fields, and each command says which fields it takes and of what kind.
// A call with a field missing, of another kind, or that the command does not know is
// rejected with a text that names the command and the field; the body never sees it.
//
// Thread: any (pure).
#include <span>
#include <string>
#include <string_view>

#include "framework/json.hpp"
#include "framework/result.hpp"

namespace fw::core {

enum class ArgType {
  Text,     // a JSON string
  Boolean,  // true or false
  Number,   // any JSON number
  Count,    // a whole number, zero or more
  Texts,    // a list of strings
  Any,      // any JSON value
};

struct ArgSpec {
  std::string_view name;
  ArgType type = ArgType::Text;
  bool required = true;
};

// How a type is written in the command reference table: "text", "boolean", ...; a field that
// may be left out carries a trailing "?" there.
[[nodiscard]] std::string_view type_word(ArgType type);

// Checks `args` (what the page sent for `command`, the full key such as "plugin:path|join")
// against `fields`.
[[nodiscard]] Status check_arguments(std::string_view command, const Json& args, std::span<const ArgSpec> fields);

}  // namespace fw::core
