#include "arguments.hpp"

#include <algorithm>

namespace fw::core {
namespace {

// The kind of a value, as a rejection names it.
std::string_view described(const Json& value) {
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
  }
  return "a value";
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
      return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    case ArgType::Texts:
      return value.is_array() &&
             std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_string(); });
    case ArgType::Any:
      return true;
  }
  return false;
}

}  // namespace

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
  }
  return "any";
}

Status check_arguments(std::string_view command, const Json& args, std::span<const ArgSpec> fields) {
  const std::string prefix = std::string(command) + ": ";
  if (!args.is_object()) return fail(prefix + "the arguments must be an object, not " + std::string(described(args)));
  // Unknown fields first: a misspelt optional field would otherwise be dropped without a word.
  for (const auto& [key, value] : args.items()) {
    const bool known = std::any_of(fields.begin(), fields.end(), [&](const ArgSpec& arg) { return arg.name == key; });
    if (!known) return fail(prefix + "there is no argument `" + key + "`");
  }
  for (const ArgSpec& arg : fields) {
    const std::string key(arg.name);
    const auto found = args.find(key);
    if (found == args.end()) {
      if (arg.required) return fail(prefix + "the argument `" + key + "` is missing");
      continue;
    }
    if (arg.type == ArgType::Texts && found->is_array()) {
      for (std::size_t i = 0; i < found->size(); ++i)
        if (!(*found)[i].is_string())
          return fail(prefix + "the argument `" + key + "` must be a list of texts, but its item " + std::to_string(i) +
                      " is " + std::string(described((*found)[i])));
    }
    if (!fits(arg.type, *found))
      return fail(prefix + "the argument `" + key + "` must be " + std::string(wanted(arg.type)) + ", not " +
                  std::string(described(*found)));
  }
  return {};
}

}  // namespace fw::core
