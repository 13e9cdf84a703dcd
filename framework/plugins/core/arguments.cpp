/*
 * Checks a command's JSON arguments against its field list and words any rejection.
 * check_arguments refuses a non-object first, then any key that no ArgSpec names, and then walks
 * the fields in their declared order. A field left out (or null where null_is_absent is set) fails
 * only when it is required; a field that is present must fit its ArgType. described, shown and
 * wanted supply the phrases of the messages, and fits decides the kind. whole_number is the same
 * test the Args readers use, so both accept the same numbers. type_word and field_word give the
 * words of the reference table.
 */
#include "arguments.hpp"

#include <algorithm>

namespace fw::core {
namespace {

// The kind of a value, as a rejection names it.
std::string_view described(const Json& value) {
  // Any value type not listed here falls to the default wording.
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a text";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    default:
      return "an unreadable value";
  }
}

// A number as written, any other value by its kind: "0" says more than "a number" where the
// kind was right and the value was not.
std::string shown(const Json& value) { return value.is_number() ? value.dump() : std::string(described(value)); }

// The phrase that follows "must be" in a rejection. The final return is reached only for a value
// outside the listed enumerators.
std::string_view wanted(ArgType type) {
  switch (type) {
    case ArgType::Text:
      return "a text";
    case ArgType::Boolean:
      return "true or false";
    case ArgType::Number:
      return "a number";
    case ArgType::Count:
      return "a whole number of zero or more";
    case ArgType::Texts:
      return "a list of texts";
    case ArgType::Any:
      return "a value";
    case ArgType::Resource:
      return "a resource id (a whole number from 1 below 2^53)";
    case ArgType::Bytes:
      return "a list of bytes (whole numbers from 0 to 255)";
    case ArgType::Object:
      return "an object";
    case ArgType::List:
      return "a list";
  }
  return "a value";
}

// 255 passes and 256 fails. Negative, fractional and non-number values fail because whole_number
// gives none for them.
bool is_byte(const Json& value) {
  const auto number = whole_number(value);
  return number && *number <= 255;
}

bool fits(ArgType type, const Json& value) {
  switch (type) {
    case ArgType::Text:
      return value.is_string();
    case ArgType::Boolean:
      return value.is_boolean();
    case ArgType::Number:
      return value.is_number();
    case ArgType::Count:
      // A number stored as a float is not a whole number here, even when its value is 3.0, since
      // whole_number accepts only integer storage.
      return whole_number(value).has_value();
    case ArgType::Texts:
      return value.is_array() &&
             std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_string(); });
    case ArgType::Any:
      return true;
    case ArgType::Resource: {
      const auto number = whole_number(value);
      // 0 and 2^53 are refused, while 1 and 2^53 - 1 fit.
      return number && *number >= 1 && *number <= kLargestResourceId;
    }
    case ArgType::Bytes:
      return value.is_array() && std::all_of(value.begin(), value.end(), is_byte);
    case ArgType::Object:
      return value.is_object();
    case ArgType::List:
      return value.is_array();
  }
  return false;
}

}  // namespace

// An unsigned integer is taken as it is. A signed one is taken only when it is zero or more. -1
// and any float give none.
std::optional<std::uint64_t> whole_number(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::string_view type_word(ArgType type) {
  switch (type) {
    case ArgType::Text:
      return "text";
    case ArgType::Boolean:
      return "boolean";
    case ArgType::Number:
      return "number";
    case ArgType::Count:
      return "count";
    case ArgType::Texts:
      return "texts";
    case ArgType::Any:
      return "any";
    case ArgType::Resource:
      return "resource";
    case ArgType::Bytes:
      return "bytes";
    case ArgType::Object:
      return "object";
    case ArgType::List:
      return "list";
  }
  return "any";
}

// optional_field("x", ArgType::Text) gives "text or null?". A required Count gives "count", and a
// field that may be left out but not sent as null gives "count?".
std::string field_word(const ArgSpec& field) {
  std::string word(type_word(field.type));
  if (field.null_is_absent) word += " or null";
  if (!field.required) word += "?";
  return word;
}

Status check_arguments(std::string_view command, const Json& args, std::span<const ArgSpec> fields) {
  const std::string prefix = std::string(command) + ": ";
  // For instance, sending [] to "plugin:path|join" gives "plugin:path|join: the arguments must be
  // an object, not a list".
  if (!args.is_object()) return fail(prefix + "the arguments must be an object, not " + std::string(described(args)));
  // Unknown fields first: a misspelt optional field would otherwise be dropped without a word.
  for (const auto& [key, value] : args.items()) {
    // Because this pass runs before the required-field pass, a misspelt required field is reported
    // as an unknown argument, not as a missing one.
    const bool known = std::any_of(fields.begin(), fields.end(), [&](const ArgSpec& arg) { return arg.name == key; });
    if (!known) return fail(prefix + "there is no argument `" + key + "`");
  }
  for (const ArgSpec& arg : fields) {
    const std::string key(arg.name);
    const auto found = args.find(key);
    // Without null_is_absent, a null value is not skipped here. It goes on to the kind check,
    // which refuses it unless the type is Any.
    if (found == args.end() || (arg.null_is_absent && found->is_null())) {
      if (arg.required) return fail(prefix + "the argument `" + key + "` is missing");
      continue;
    }
    // The items are checked one by one so the message names the first bad index. An array whose
    // items all pass then goes on to fits, which accepts it. A value that is not an array skips
    // this loop and is refused by fits.
    if (arg.type == ArgType::Texts && found->is_array()) {
      for (std::size_t i = 0; i < found->size(); ++i)
        if (!(*found)[i].is_string())
          return fail(prefix + "the argument `" + key + "` must be a list of texts, but its item " + std::to_string(i) +
                      " is " + std::string(described((*found)[i])));
    }
    // Each item is checked here, so the continue below skips fits. For example, [1, 300] gives
    // "... but its item 1 is 300".
    if (arg.type == ArgType::Bytes && found->is_array()) {
      for (std::size_t i = 0; i < found->size(); ++i)
        if (!is_byte((*found)[i]))
          return fail(prefix + "the argument `" + key + "` must be " + std::string(wanted(arg.type)) +
                      ", but its item " + std::to_string(i) + " is " + shown((*found)[i]));
      continue;
    }
    // Only Resource shows the number itself, where the kind was right but the value was not: 0
    // gives "not 0". Count with -1 instead reads "must be a whole number of zero or more, not a
    // number".
    if (!fits(arg.type, *found))
      return fail(prefix + "the argument `" + key + "` must be " + std::string(wanted(arg.type)) + ", not " +
                  (arg.type == ArgType::Resource ? shown(*found) : std::string(described(*found))));
  }
  // An empty Status means every field passed.
  return {};
}

}  // namespace fw::core
