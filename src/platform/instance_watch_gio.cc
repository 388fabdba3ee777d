// The running copy's watch for hand-overs on GLib's main loop: the listening socket and each
// connection being read are sources of the default main context, so reading never blocks the UI.
#include <glib-unix.h>
#include <glib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/instance_guard.h"
#include "platform/instance_socket_posix.h"

namespace orivane::platform {
namespace {

// Connections read at once. A later start's hand-over takes a moment, so when more arrive the
// oldest is dropped: a flood of idle connections then holds at most this many descriptors and
// kMaxPending * kMaxHandOverBytes bytes, and a real start still gets through.
constexpr std::size_t kMaxPending = 8;
constexpr guint kConnectionTimeoutSeconds = 10;
// Out of descriptors (or memory), accept() fails while the connection waits in the backlog and
// keeps the socket readable; listening pauses this long instead of spinning.
constexpr guint kAcceptPauseMilliseconds = 500;

}  // namespace

struct HandOverWatch {
  int listening = -1;  // the guard's socket, which outlives the watch
  std::function<void(HandOver)> on_hand_over;
  guint listen_source = 0;
  guint resume_source = 0;  // while listening pauses for want of descriptors
  struct Pending {
    std::unique_ptr<Incoming> incoming;
    guint io_source = 0;
    guint timeout_source = 0;
    std::uint64_t order = 0;  // accept order; the lowest is the oldest
  };
  std::map<int, Pending> pending;
  std::uint64_t accepted = 0;

  void drop_oldest() {
    auto oldest = pending.begin();
    for (auto it = pending.begin(); it != pending.end(); ++it)
      if (it->second.order < oldest->second.order) oldest = it;
    if (oldest != pending.end()) drop(oldest->first);
  }

  void drop(int fd) {
    auto found = pending.find(fd);
    if (found == pending.end()) return;
    if (found->second.io_source) g_source_remove(found->second.io_source);
    if (found->second.timeout_source) g_source_remove(found->second.timeout_source);
    pending.erase(found);
  }

  ~HandOverWatch() {
    while (!pending.empty()) drop(pending.begin()->first);
    if (listen_source) g_source_remove(listen_source);
    listen_source = 0;
    if (resume_source) g_source_remove(resume_source);
    resume_source = 0;
  }
};

void HandOverWatchEnd::operator()(HandOverWatch* watch) const { delete watch; }

namespace {

struct PendingKey {
  HandOverWatch* watch;
  int fd;
};

gboolean on_incoming_readable(gint fd, GIOCondition, gpointer data) {
  auto* watch = static_cast<HandOverWatch*>(data);
  auto found = watch->pending.find(fd);
  if (found == watch->pending.end()) return G_SOURCE_REMOVE;
  std::optional<HandOver> over;
  auto progress = found->second.incoming->read_some(over);
  if (progress == Incoming::Progress::kMore) return G_SOURCE_CONTINUE;
  // This source ends by returning G_SOURCE_REMOVE; forget it before drop() would remove it twice.
  found->second.io_source = 0;
  watch->drop(fd);
  // Copy the callback: it may release the guard, which destroys this watch.
  if (progress == Incoming::Progress::kDone && watch->on_hand_over) {
    auto callback = watch->on_hand_over;
    callback(std::move(*over));
  }
  return G_SOURCE_REMOVE;
}

gboolean on_incoming_timeout(gpointer data) {
  auto* key = static_cast<PendingKey*>(data);
  auto found = key->watch->pending.find(key->fd);
  if (found != key->watch->pending.end()) {
    found->second.timeout_source = 0;
    key->watch->drop(key->fd);
  }
  return G_SOURCE_REMOVE;
}

gboolean on_listening_readable(gint fd, GIOCondition, gpointer data);

gboolean on_accept_pause_over(gpointer data) {
  auto* watch = static_cast<HandOverWatch*>(data);
  watch->resume_source = 0;
  watch->listen_source =
      g_unix_fd_add(watch->listening, G_IO_IN, on_listening_readable, watch);
  return G_SOURCE_REMOVE;
}

gboolean on_listening_readable(gint fd, GIOCondition, gpointer data) {
  auto* watch = static_cast<HandOverWatch*>(data);
  for (;;) {
    Accepted accepted = accept_same_user(fd);
    if (!accepted.connection) {
      if (!accepted.out_of_resources) return G_SOURCE_CONTINUE;
      // The waiting connection keeps the socket readable; listening again at once would spin.
      watch->listen_source = 0;
      watch->resume_source = g_timeout_add_full(G_PRIORITY_DEFAULT, kAcceptPauseMilliseconds,
                                                on_accept_pause_over, watch, nullptr);
      return G_SOURCE_REMOVE;
    }
    if (watch->pending.size() >= kMaxPending) watch->drop_oldest();
    ScopedFd& connection = *accepted.connection;
    int connection_fd = connection.get();
    auto& entry = watch->pending[connection_fd];
    entry.order = ++watch->accepted;
    entry.incoming = std::make_unique<Incoming>(std::move(connection));
    entry.io_source =
        g_unix_fd_add(connection_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                      on_incoming_readable, watch);
    entry.timeout_source =
        g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kConnectionTimeoutSeconds,
                                   on_incoming_timeout, new PendingKey{watch, connection_fd},
                                   [](gpointer key) { delete static_cast<PendingKey*>(key); });
  }
}

}  // namespace

void InstanceGuard::watch(std::function<void(HandOver)> on_hand_over) {
  if (!state_ || !state_->listening) return;
  state_->watch.reset();
  auto* watch = new HandOverWatch;
  state_->watch.reset(watch);
  watch->listening = state_->listening.get();
  watch->on_hand_over = std::move(on_hand_over);
  watch->listen_source = g_unix_fd_add(watch->listening, G_IO_IN, on_listening_readable, watch);
}

}  // namespace orivane::platform
