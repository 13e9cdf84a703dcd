#pragma once
#include <filesystem>

namespace os {

// Whether this machine offers a graphics processor the process may open: a DRM render node
// (`dri/renderD*`) or NVIDIA's control device under `devices`. Without one, OpenGL is a
// software rasteriser.
[[nodiscard]] bool has_gpu_device(const std::filesystem::path& devices = "/dev");

}  // namespace os
