#pragma once
// Readers of a command's named arguments for the built-in command sets. Each failure names the
// argument and the command, in the framework's wording, and is passed to the page unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "framework/json.hpp"
#include "framework/plugins/core/resource_table.hpp"
#include "framework/request.hpp"
#include "framework/result.hpp"

namespace fw::core {

class Args {
 public:
  explicit Args(const InvokeRequest& request) : name_(request.name()), args_(request.args()) {}
  Args(std::string name, const Json& args) : name_(std::move(name)), args_(args) {}

  // Present and not null.
  [[nodiscard]] bool has(std::string_view key) const;
  [[nodiscard]] const Json* value(std::string_view key) const;

  [[nodiscard]] Result<ResourceId> rid(std::string_view key = "rid") const;
  [[nodiscard]] Result<std::uint32_t> u32(std::string_view key) const;
  [[nodiscard]] Result<bool> boolean(std::string_view key) const;
  [[nodiscard]] Result<std::string> text(std::string_view key) const;
  // A list of numbers from 0 to 255.
  [[nodiscard]] Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
  // The key's text when present, none when absent or null.
  [[nodiscard]] Result<std::optional<std::string>> optional_text(std::string_view key) const;
  [[nodiscard]] Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  [[nodiscard]] Result<std::optional<ResourceId>> optional_rid(std::string_view key) const;

  [[nodiscard]] std::string invalid(std::string_view key, std::string_view why) const;
  [[nodiscard]] const std::string& command() const { return name_; }

 private:
  std::string name_;
  const Json& args_;
};

}  // namespace fw::core
