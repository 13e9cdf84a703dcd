#pragma once
// The argument check every built-in command runs before its body: the page sends one JSON
// object with named fields, and each command says which fields it takes and of what kind.
// A call with a field missing, of another kind, or that the command does not know is
// rejected with a text that names the command and the field; the body never sees it.
//
// Thread: any (pure).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/json.hpp"
#include "framework/result.hpp"

namespace fw::core {

// Resource numbers stay below 2^53, so a page's number type holds them exactly.
inline constexpr std::uint64_t kLargestResourceId = (std::uint64_t{1} << 53) - 1;

// A JSON number that is a whole number from 0 up, however the JSON reader stored it.
[[nodiscard]] std::optional<std::uint64_t> whole_number(const Json& value);

enum class ArgType {
  Text,      // a JSON string
  Boolean,   // true or false
  Number,    // any JSON number
  Count,     // a whole number, zero or more
  Texts,     // a list of strings
  Any,       // any JSON value
  Resource,  // the number of an object in the resource table: a whole number from 1 below 2^53
  Bytes,     // a list of whole numbers from 0 to 255
  Object,    // a JSON object, which the command reads further
  List,      // a JSON array, which the command reads further
};

struct ArgSpec {
  std::string_view name;
  ArgType type = ArgType::Text;
  bool required = true;
  // An optional field sent as null counts as left out. Pages clear a setting that way (a tray
  // icon's menu, a menu item's accelerator).
  bool null_is_absent = false;
};

// A field that may be left out or sent as null.
[[nodiscard]] constexpr ArgSpec optional_field(std::string_view name, ArgType type) {
  return {name, type, false, true};
}

// How a type is written in the command reference table: "text", "boolean", ...; a field that
// may be left out carries a trailing "?" there, and one that may also be null " or null?".
[[nodiscard]] std::string_view type_word(ArgType type);
[[nodiscard]] std::string field_word(const ArgSpec& field);

// Checks `args` (what the page sent for `command`, the full key such as "plugin:path|join")
// against `fields`.
[[nodiscard]] Status check_arguments(std::string_view command, const Json& args, std::span<const ArgSpec> fields);

}  // namespace fw::core
