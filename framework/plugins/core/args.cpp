/*
 * Reads typed values out of a command's JSON arguments, one key at a time. Each reader starts from
 * value(), which treats a missing key, a null value, or arguments that are not an object as
 * absent. It then checks the kind and range and returns either the value or a failure worded by
 * invalid(). The optional readers ask has() first and call the required reader only when the key
 * is present. So an absent key gives an empty optional, while a present key of the wrong kind
 * still fails.
 */
#include "args.hpp"

#include <limits>

namespace fw::core {

const Json* Args::value(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto found = args_.find(std::string(key));
  // A null value counts as absent: has() is false for {"x": null}, and the optional readers give
  // none for it.
  if (found == args_.end() || found->is_null()) return nullptr;
  return &*found;
}

bool Args::has(std::string_view key) const { return value(key) != nullptr; }

std::string Args::invalid(std::string_view key, std::string_view why) const {
  return "invalid args `" + std::string(key) + "` for command `" + name_ + "`: " + std::string(why);
}

Result<ResourceId> Args::rid(std::string_view key) const {
  const Json* found = value(key);
  if (!found) return fail(invalid(key, "missing required key " + std::string(key)));
  const auto number = whole_number(*found);
  // whole_number gives none for negative and fractional numbers. Zero is refused, and so is
  // anything above kLargestResourceId: 2^53 - 1 passes, 2^53 fails.
  if (!number || *number == 0 || *number > kLargestResourceId)
    return fail(invalid(key, "expected a resource id (a positive whole number)"));
  return *number;
}

Result<std::uint32_t> Args::u32(std::string_view key) const {
  const Json* found = value(key);
  if (!found) return fail(invalid(key, "missing required key " + std::string(key)));
  const auto number = whole_number(*found);
  // 0 and 4294967295 pass and 4294967296 fails, so the cast below never truncates.
  if (!number || *number > std::numeric_limits<std::uint32_t>::max())
    return fail(invalid(key, "expected a whole number from 0 to 4294967295"));
  return static_cast<std::uint32_t>(*number);
}

Result<bool> Args::boolean(std::string_view key) const {
  const Json* found = value(key);
  if (!found) return fail(invalid(key, "missing required key " + std::string(key)));
  if (!found->is_boolean()) return fail(invalid(key, "expected true or false"));
  return found->get<bool>();
}

Result<std::string> Args::text(std::string_view key) const {
  const Json* found = value(key);
  if (!found) return fail(invalid(key, "missing required key " + std::string(key)));
  if (!found->is_string()) return fail(invalid(key, "expected a string"));
  return found->get<std::string>();
}

Result<std::vector<std::uint8_t>> Args::bytes(std::string_view key) const {
  const Json* found = value(key);
  if (!found) return fail(invalid(key, "missing required key " + std::string(key)));
  if (!found->is_array()) return fail(invalid(key, "expected an array of bytes (numbers from 0 to 255)"));
  std::vector<std::uint8_t> out;
  // The reservation is made before any element is checked. One bad element fails the whole array,
  // and no partial result is returned.
  out.reserve(found->size());
  for (const Json& element : *found) {
    const auto number = whole_number(element);
    // [1, 256] fails on its second element. [1, -1] and [1.5] fail as well, because whole_number
    // gives none for them.
    if (!number || *number > 255) return fail(invalid(key, "expected an array of bytes (numbers from 0 to 255)"));
    out.push_back(static_cast<std::uint8_t>(*number));
  }
  return out;
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  // Only absence or null gives none. A key that is present with another kind, such as a number,
  // still fails through text().
  if (!has(key)) return std::optional<std::string>();
  auto found = text(key);
  if (!found) return fail(found.error());
  return std::optional<std::string>(std::move(*found));
}

Result<std::optional<bool>> Args::optional_boolean(std::string_view key) const {
  if (!has(key)) return std::optional<bool>();
  auto found = boolean(key);
  if (!found) return fail(found.error());
  return std::optional<bool>(*found);
}

Result<std::optional<ResourceId>> Args::optional_rid(std::string_view key) const {
  if (!has(key)) return std::optional<ResourceId>();
  auto found = rid(key);
  if (!found) return fail(found.error());
  return std::optional<ResourceId>(*found);
}

}  // namespace fw::core
