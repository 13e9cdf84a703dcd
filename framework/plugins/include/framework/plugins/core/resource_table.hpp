#pragma once
// The objects pages make through the built-in command sets (images, menus, menu items, tray
// icons), each under a number the page holds instead of the object. A resource belongs to the
// web view whose page made it and ends with that page: when the page is replaced or its window
// closes, everything it made leaves the table.
//
// Thread: main thread, every member.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace fw::core {

// Numbers stay below 2^53, so a page's number type holds them exactly.
using ResourceId = std::uint64_t;

class Resource {
 public:
  Resource() = default;
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;
  virtual ~Resource() = default;

  // What a page calls this kind in a rejection: "image", "menu", "menu item", "tray icon".
  [[nodiscard]] virtual std::string_view kind() const = 0;
  // The table let go of it (closed, or its page ended). Others may still hold it: a menu its
  // items, a window its menu bar. What must not outlive the page (a tray icon) ends here.
  virtual void released() {}

  // Its number in the table; 0 before it was added.
  [[nodiscard]] ResourceId rid() const { return rid_; }

 private:
  friend class ResourceTable;
  ResourceId rid_ = 0;
};

class ResourceTable {
 public:
  // Adds `resource` for the page of `owner` (a web view label) under a number never given
  // before in this process, and returns that number.
  ResourceId add(std::string owner, std::shared_ptr<Resource> resource);

  // The resource of that number, or the rejection text for a number that is unknown, closed,
  // or of another kind than T.
  template <class T>
  [[nodiscard]] Result<std::shared_ptr<T>> get(ResourceId rid) const {
    auto found = find(rid);
    if (!found) return fail(found.error());
    if (auto typed = std::dynamic_pointer_cast<T>(*found)) return typed;
    return fail(wrong_kind_text(rid, **found, T::kKind));
  }
  [[nodiscard]] Result<std::shared_ptr<Resource>> find(ResourceId rid) const;

  // Takes one resource out of the table.
  [[nodiscard]] Status close(ResourceId rid);
  // Takes out everything the page of `owner` made; returns how many.
  std::size_t release_owned_by(std::string_view owner);

  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  [[nodiscard]] static std::string wrong_kind_text(ResourceId rid, const Resource& found, std::string_view wanted);

  struct Entry {
    std::string owner;
    std::shared_ptr<Resource> resource;
  };
  std::map<ResourceId, Entry> entries_;
  ResourceId next_ = 1;
};

}  // namespace fw::core
