// The path command set: base folders, and path texts taken apart and joined by POSIX rules.
#include <filesystem>
#include <vector>

#include "base_folders.hpp"
#include "built_in_sets.hpp"
#include "command_set.hpp"
#include "framework/context.hpp"
#include "path_rules.hpp"

namespace fw::core {
namespace {

// A path argument, which may not be empty: an empty text names no file, and treating it as
// "." would hand the page the current folder it never asked for.
Result<std::string> path_arg(const InvokeRequest& request, const Json& args, const char* key = "path") {
  std::string path = args.at(key).get<std::string>();
  if (path.empty()) return fail(request.name() + ": the argument `" + key + "` is empty");
  return path;
}

// `paths` must hold at least one text and none may be empty; the error names the first empty one
// by its index, counted from 0.
Result<std::vector<std::string>> paths_arg(const InvokeRequest& request, const Json& args) {
  auto pieces = args.at("paths").get<std::vector<std::string>>();
  if (pieces.empty()) return fail(request.name() + ": the argument `paths` holds no path");
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (pieces[i].empty()) return fail(request.name() + ": item " + std::to_string(i) + " of `paths` is empty");
  return pieces;
}

Result<Json> resolve_directory(const InvokeRequest& request, const Json& args) {
  const std::string name = args.at("directory").get<std::string>();
  auto dir = request.app().resource_dir();
  // A missing resource folder is carried as an error inside the environment rather than failing
  // here, so base folders that do not need it still resolve.
  Result<std::string> resource = dir ? Result<std::string>(dir->string()) : fail(dir.error());
  const auto env = FolderEnvironment::current(request.app().config().identifier, std::move(resource));
  auto folder = resolve_base_folder(name, env);
  if (!folder) return fail(request.name() + ": " + folder.error());
  // Without `path` the base folder itself is the answer; with it the two are joined and
  // normalized, e.g. "/home/u/.config" and "../x" give "/home/u/x".
  if (!args.contains("path")) return *folder;
  auto below = path_arg(request, args);
  if (!below) return fail(below.error());
  // join, not resolve: an absolute `path` is put under the folder instead of replacing it, e.g.
  // "/data" and "/etc" give "/data/etc".
  const std::string pieces[] = {*folder, *below};
  return paths::join(pieces);
}

// Applies `rule` to the checked `path` argument.
template <class Rule>
Result<Json> on_path(const InvokeRequest& request, const Json& args, Rule rule) {
  auto path = path_arg(request, args);
  if (!path) return fail(path.error());
  return Json(rule(*path));
}

// Like on_path, for the checked `paths` list.
template <class Rule>
Result<Json> on_paths(const InvokeRequest& request, const Json& args, Rule rule) {
  auto pieces = paths_arg(request, args);
  if (!pieces) return fail(pieces.error());
  return Json(rule(*pieces));
}

}  // namespace

std::unique_ptr<CommandSet> path_command_set() {
  constexpr ArgSpec kPath{"path", ArgType::Text};
  return std::make_unique<CommandSet>(
      "path",
      std::vector<Command>{
          {"resolve_directory", {{"directory", ArgType::Text}, {"path", ArgType::Text, false}}, resolve_directory},
          {"resolve",
           {{"paths", ArgType::Texts}},
           [](const InvokeRequest& request, const Json& args) {
             return on_paths(request, args, [](const std::vector<std::string>& pieces) {
               std::error_code error;
               // When no piece is absolute, resolve starts from the current folder, or from "/"
               // when that cannot be read.
               const auto cwd = std::filesystem::current_path(error);
               return paths::resolve(pieces, error ? "/" : cwd.string());
             });
           }},
          {"normalize",
           {kPath},
           [](const InvokeRequest& request, const Json& args) {
             return on_path(request, args, [](std::string_view p) { return paths::normalize(p); });
           }},
          {"join",
           {{"paths", ArgType::Texts}},
           [](const InvokeRequest& request, const Json& args) {
             return on_paths(request, args, [](const std::vector<std::string>& pieces) { return paths::join(pieces); });
           }},
          {"dirname",
           {kPath},
           [](const InvokeRequest& request, const Json& args) {
             return on_path(request, args, [](std::string_view p) { return paths::dirname(p); });
           }},
          {"extname",
           {kPath},
           [](const InvokeRequest& request, const Json& args) {
             return on_path(request, args, [](std::string_view p) { return paths::extname(p); });
           }},
          {"basename",
           {kPath, {"ext", ArgType::Text, false}},
           [](const InvokeRequest& request, const Json& args) {
             // A missing `ext` is empty, which basename takes as no suffix to remove.
             const std::string suffix = args.value("ext", "");
             return on_path(request, args, [&](std::string_view p) { return paths::basename(p, suffix); });
           }},
          {"is_absolute",
           {kPath},
           [](const InvokeRequest& request, const Json& args) {
             return on_path(request, args, [](std::string_view p) { return paths::is_absolute(p); });
           }},
      });
}

}  // namespace fw::core
