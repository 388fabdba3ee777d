// Only one copy of the program runs per user and session. The first start becomes the running
// copy; a later start finds it, hands over its arguments and working folder, and ends without a
// window or backend. Whatever way the running copy ends, the system drops its claim, so that the
// next start takes over. How the copies find each other is the platform's affair: a lock file and
// a Unix socket in a private folder on Linux, a named mutex, a message-only window and a named
// pipe on Windows; both accept a hand-over only from a process of the same user, as the system
// names the peer.
//
// Use from the process entry, before any window exists:
//
//   auto guard = platform::acquire_instance_guard(kIdentifier, platform::current_instance_place());
//   if (!guard) { report guard.error().message; start no backend (two would share one folder) }
//   else if (!guard->is_running_copy()) return 0;  // handed over (or the holder never answered)
//   else guard->watch([](platform::HandOver over) { bring the window "main" forward });
//
// Before a restart call guard->release(), so that the new process becomes the running copy.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::platform {

class InstanceClaim;

// What a later start hands to the running copy.
struct HandOver {
  std::vector<std::string> args;  // the arguments, UTF-8, the program name left out
  Path cwd;
  bool operator==(const HandOver&) const = default;
};

// Where the copies of one user meet. current_instance_place() answers the session's own; a test
// names a scratch folder of its own, so that it never meets a real copy of the program.
struct InstancePlace {
  // A folder private to this user and session, used as it is: the session's runtime folder on
  // Linux, none on Windows (the session's object namespace serves); a test's scratch folder, which
  // on Windows scopes the names of the guard's objects.
  std::optional<Path> private_dir;
  // Where a private folder is made when there is no `private_dir` (Linux only): the user's own
  // cache folder, which no other user can claim a name in first.
  Path fallback_parent;
};

// Thread: any.
InstancePlace current_instance_place();

class InstanceGuard {
 public:
  enum class Role {
    kRunningCopy,  // this process holds the lock and listens for hand-overs
    kHandedOver,   // a running copy took this start's arguments; end with status 0
    kNoAnswer,     // a running copy holds the lock but did not take them in time (or refused);
                   // end with status 0 all the same, so that no second window appears
  };

  InstanceGuard(InstanceGuard&&) noexcept;
  InstanceGuard& operator=(InstanceGuard&&) noexcept;
  ~InstanceGuard();  // releases

  Role role() const { return role_; }
  bool is_running_copy() const { return role_ == Role::kRunningCopy; }
  // Runs `on_hand_over` on the UI thread, from its event loop, for each complete hand-over of the
  // same user. Hand-overs are read without blocking the loop; one that stays silent or unfinished
  // for 10 s is dropped, and so is the oldest when too many are open at once. Out of system
  // resources, taking hand-overs pauses briefly instead of spinning. Does nothing unless running
  // copy.
  // Thread: main.
  void watch(std::function<void(HandOver)> on_hand_over);

  // Waits up to `wait` for one connection and reads it (the same checks as watch(), without a main
  // loop). nullopt: nothing arrived, the peer is another user, or the message was not a hand-over.
  // Thread: the owner's, and not while watch() is active.
  std::optional<HandOver> accept_hand_over(std::chrono::milliseconds wait);

  // Stops taking hand-overs, then gives up the claim, in that order, so that a start racing with
  // it either reaches this copy or becomes the running copy itself. Idempotent. Thread: main.
  void release();

  // What the running copy holds, each system's own; ended by that system's StateEnd.
  struct State;
  struct StateEnd {
    void operator()(State* state) const;
  };
  using StatePtr = std::unique_ptr<State, StateEnd>;

 private:
  friend Result<InstanceGuard> settle_instance_claim(InstanceClaim&, std::string_view,
                                                     std::chrono::steady_clock::time_point);
  InstanceGuard(Role role, StatePtr state);

  Role role_;
  StatePtr state_;
};

inline constexpr std::chrono::milliseconds kHandOverDeadline{10'000};
// The longest hand-over message, far above any real command line's folder.
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;

// Becomes the running copy, or hands this process's arguments (program_arguments()) and working
// folder to the running copy, waiting at most `deadline` for it to accept them. When the running
// copy goes away meanwhile, this process becomes the running copy; what a copy that crashed left
// behind is replaced. Errors: the meeting place is unsafe or cannot be set up.
// Thread: main, before the main loop runs.
Result<InstanceGuard> acquire_instance_guard(
    std::string_view identifier, const InstancePlace& place,
    std::chrono::milliseconds deadline = kHandOverDeadline);

// The wire form of a hand-over: a tag, the working folder and each argument, every field ended by
// a NUL byte (no field can hold one); the folder as UTF-8 on Windows, as its bytes on Linux.
// Arguments past kMaxHandOverBytes in all are left out: the running copy ignores them and refuses
// a longer message. Exposed for the tests of the parser.
// Thread: any.
std::string encode_hand_over(const HandOver& over);
std::optional<HandOver> decode_hand_over(std::string_view bytes);

}  // namespace orivane::platform
