// Owners of posix_spawn's attribute and file-action objects, and the signal state every program
// this process starts begins with.
#pragma once

#include <signal.h>
#include <spawn.h>

#include "platform/result.h"

namespace orivane::platform {

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

class SpawnFileActions {
 public:
  SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Ignored and blocked signals survive exec, and this process ignores SIGPIPE (GLib's sockets set
// that up): the child starts with every signal at its default and none blocked. `extra_flags`
// joins POSIX_SPAWN_SETSIGDEF and POSIX_SPAWN_SETSIGMASK. Thread: any.
Result<void> start_with_default_signals(SpawnAttributes& attributes, short extra_flags = 0);

}  // namespace orivane::platform
