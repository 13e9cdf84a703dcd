/*
 * Keeps the objects pages make in a map keyed by number, with the owning web view label beside
 * each. add writes the number into the resource before storing it, and find (and get in the
 * header) look it up. close and release_owned_by take entries out of the map first and only then
 * call released() on each, so a released() that reaches the table again sees a finished map.
 */
#include "framework/plugins/core/resource_table.hpp"

#include <vector>

namespace fw::core {

ResourceId ResourceTable::add(std::string owner, std::shared_ptr<Resource> resource) {
  // next_ starts at 1 and only grows, so no number is reused and 0 keeps meaning "not added yet".
  const ResourceId rid = next_++;
  resource->rid_ = rid;
  entries_.emplace(rid, Entry{std::move(owner), std::move(resource)});
  return rid;
}

Result<std::shared_ptr<Resource>> ResourceTable::find(ResourceId rid) const {
  auto found = entries_.find(rid);
  if (found == entries_.end()) return fail("resource " + std::to_string(rid) + " does not exist or was closed");
  return found->second.resource;
}

Status ResourceTable::close(ResourceId rid) {
  auto found = entries_.find(rid);
  if (found == entries_.end()) return fail("resource " + std::to_string(rid) + " does not exist or was closed");
  std::shared_ptr<Resource> resource = std::move(found->second.resource);
  entries_.erase(found);
  // After the erase: what it does on release may reach the table again.
  resource->released();
  return {};
}

std::size_t ResourceTable::release_owned_by(std::string_view owner) {
  std::vector<std::shared_ptr<Resource>> released;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.owner == owner) {
      // The resources are moved out before erasing so their released() runs only after the loop;
      // calling it inside the loop could let a callback change the map under the iterator.
      released.push_back(std::move(it->second.resource));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& resource : released) resource->released();
  return released.size();
}

std::string ResourceTable::wrong_kind_text(ResourceId rid, const Resource& found, std::string_view wanted) {
  return "resource " + std::to_string(rid) + " is a " + std::string(found.kind()) + ", not a " + std::string(wanted);
}

}  // namespace fw::core
