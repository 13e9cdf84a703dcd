#include "main_thread.hpp"

#include <glib.h>

#include <memory>
#include <utility>

namespace fw::gtk {
namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> fn) {
  // Sources of equal priority are dispatched in the order they were attached, which keeps
  // posted work (and so emitted events and late replies) in FIFO order.
  auto* closure = new std::function<void()>(std::move(fn));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, closure, free_posted);
}

}  // namespace fw::gtk
