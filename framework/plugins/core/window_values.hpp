#pragma once
// What the window and web view command sets share: finding the window a call is about, and the
// JSON forms of positions, sizes and monitors (physical pixels of the virtual screen).
//
// Thread: main thread (windows live there).
#include <memory>
#include <optional>
#include <span>

#include "framework/geometry.hpp"
#include "framework/json.hpp"
#include "framework/request.hpp"
#include "framework/window.hpp"

namespace fw::core {

// The window named by the call's `label` argument, or the calling window when it names none.
[[nodiscard]] Result<std::shared_ptr<Window>> target_window(const InvokeRequest& request, const Json& args,
                                                            std::string_view noun = "window");

[[nodiscard]] Json to_json(const PhysicalPosition& position);
[[nodiscard]] Json to_json(const PhysicalSize& size);
[[nodiscard]] Json to_json(const Monitor& monitor);
[[nodiscard]] Json to_json(const std::optional<Monitor>& monitor);

// The monitor that holds the point, or none (the gaps between monitors, or off every screen).
[[nodiscard]] std::optional<Monitor> monitor_at(std::span<const Monitor> monitors, double x, double y);

}  // namespace fw::core
