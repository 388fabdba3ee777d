// The Linux instance guard: an flock on a lock file, and a Unix socket beside it on which the
// running copy takes hand-overs (from the event loop: instance_watch_gio.cc).
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/files.h"
#include "platform/instance_claim.h"
#include "platform/instance_dir_posix.h"
#include "platform/instance_guard.h"
#include "platform/instance_socket_posix.h"
#include "platform/os_error.h"
#include "platform/scoped_fd_posix.h"

namespace orivane::platform {
namespace {

using Clock = std::chrono::steady_clock;

std::string error_with_path(std::string_view what, const Path& path, int code) {
  return std::string(what) + " " + path_text(path) + ": " + os_error_text(code);
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for `events` on `fd` until `deadline`; false on timeout or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool make_socket_address(const Path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.data(), text.size());
  return true;
}

bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::geteuid();
}

using Delivery = HandOverDelivery;

// Sends the hand-over on a fresh connection. kUnreachable: nobody listens (yet, or any more).
Delivery deliver_to_socket(const Path& socket_path, std::string_view message,
                           Clock::time_point deadline) {
  sockaddr_un address;
  if (!make_socket_address(socket_path, address)) return Delivery::kRefused;
  ScopedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Delivery::kUnreachable;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    // EAGAIN: the backlog is full; the running copy is alive and will drain it.
    return Delivery::kUnreachable;
  }
  std::size_t sent = 0;
  while (sent < message.size()) {
    ssize_t put = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (put > 0) {
      sent += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd.get(), POLLOUT, deadline)) return Delivery::kRefused;
    } else {
      return Delivery::kRefused;
    }
  }
  ::shutdown(fd.get(), SHUT_WR);
  std::string answer;
  while (answer.size() < kHandOverAccepted.size()) {
    if (!wait_for(fd.get(), POLLIN, deadline)) return Delivery::kRefused;
    char chunk[8];
    ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return Delivery::kRefused;
    answer.append(chunk, static_cast<std::size_t>(got));
  }
  return answer.starts_with(kHandOverAccepted) ? Delivery::kAccepted : Delivery::kRefused;
}

Result<ScopedFd> listen_at(const Path& socket_path) {
  sockaddr_un address;
  if (!make_socket_address(socket_path, address))
    return Error{"the instance socket path is too long: " + path_text(socket_path)};
  ScopedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return os_error(errno);
  // Only the lock holder gets here, so a file at the path is a leftover of a copy that died.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
    return Error{error_with_path("cannot remove the old instance socket", socket_path, errno)};
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return Error{error_with_path("cannot create the instance socket", socket_path, errno)};
  ::chmod(socket_path.c_str(), 0600);
  if (::listen(fd.get(), 16) != 0) return os_error(errno);
  return fd;
}

}  // namespace

Incoming::Progress Incoming::read_some(std::optional<HandOver>& result) {
  char chunk[16384];
  for (;;) {
    ssize_t got = ::read(fd_.get(), chunk, sizeof chunk);
    if (got > 0) {
      bytes_.append(chunk, static_cast<std::size_t>(got));
      // A later start sends the arguments that fit (the running copy ignores them); a peer that
      // sends more is not a copy of this program.
      if (bytes_.size() > kMaxHandOverBytes) return Progress::kFailed;
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::kMore;
    return Progress::kFailed;
  }
  result = decode_hand_over(bytes_);
  if (!result) return Progress::kFailed;
  // A fresh socket's buffer always holds three bytes; a peer that already left is no matter.
  (void)::send(fd_.get(), kHandOverAccepted.data(), kHandOverAccepted.size(),
               MSG_NOSIGNAL | MSG_DONTWAIT);
  return Progress::kDone;
}

// Accepts one pending connection from the same user; connections of others are closed unread.
Accepted accept_same_user(int listening_fd) {
  for (;;) {
    int fd = ::accept4(listening_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return Accepted{std::nullopt,
                      errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM};
    }
    ScopedFd connection(fd);
    if (peer_is_same_user(connection.get())) return Accepted{std::move(connection)};
  }
}

InstancePlace instance_place_from(const EnvironmentLookup& variable, const Path& account_home) {
  auto absolute = [&](const char* name) -> std::optional<Path> {
    const char* value = variable(name);
    if (value && value[0] == '/') return Path(value);
    return std::nullopt;
  };
  InstancePlace place;
  place.private_dir = absolute("XDG_RUNTIME_DIR");
  if (auto cache = absolute("XDG_CACHE_HOME")) {
    place.fallback_parent = *cache;
  } else {
    const char* home = variable("HOME");
    // Without HOME the account's own home stands in, as it does for every other folder.
    const Path base = home && *home ? Path(home) : account_home;
    if (!base.empty()) place.fallback_parent = base / ".cache";
  }
  return place;
}

InstancePlace current_instance_place() {
  return instance_place_from([](const char* name) { return ::getenv(name); },
                             Path(g_get_home_dir()));
}

bool is_users_private_folder(const Path& dir) {
  struct stat info;
  if (::lstat(dir.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

Result<Path> prepare_instance_dir(const InstancePlace& place, std::string_view identifier) {
  // Another user's folder, or one others may write into (a shared 1777 one), is no place for the
  // lock: there the installer, which goes by the same rule, would not look for it, and others
  // could take the names first.
  if (place.private_dir && is_users_private_folder(*place.private_dir)) return *place.private_dir;
  // Not the shared temporary folder: there another user could take the name first and leave this
  // user without a guard. The user's own cache folder is out of other users' reach.
  if (place.fallback_parent.empty() || !place.fallback_parent.is_absolute())
    return Error{"the user's cache folder is unknown"};
  if (auto made = make_directories(place.fallback_parent); !made)
    return Error{"cannot create the cache folder " + path_text(place.fallback_parent) + ": " +
                 made.error().message};
  Path dir = place.fallback_parent / std::string(identifier);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{error_with_path("cannot create the instance folder", dir, errno)};
  // Still checked: a folder left by an older version, a link or a file may stand there.
  struct stat info;
  if (::lstat(dir.c_str(), &info) != 0)
    return Error{error_with_path("cannot inspect the instance folder", dir, errno)};
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    return Error{"the instance folder " + path_text(dir) +
                 " is not a private folder of this user; remove it and start again"};
  return dir;
}

void InstanceGuard::StateEnd::operator()(State* state) const { delete state; }

std::optional<HandOver> InstanceGuard::accept_hand_over(std::chrono::milliseconds wait) {
  if (!state_ || !state_->listening) return std::nullopt;
  const auto deadline = Clock::now() + wait;
  std::optional<ScopedFd> connection;
  while (!connection) {
    if (!wait_for(state_->listening.get(), POLLIN, deadline)) return std::nullopt;
    connection = std::move(accept_same_user(state_->listening.get()).connection);
    // A refused peer counts as the one connection this call was waiting for.
    if (!connection) return std::nullopt;
  }
  Incoming incoming(std::move(*connection));
  std::optional<HandOver> over;
  for (;;) {
    auto progress = incoming.read_some(over);
    if (progress == Incoming::Progress::kDone) return over;
    if (progress == Incoming::Progress::kFailed) return std::nullopt;
    if (!wait_for(incoming.fd(), POLLIN, deadline)) return std::nullopt;
  }
}

void InstanceGuard::release() {
  if (!state_) return;
  state_->watch.reset();
  if (state_->listening) ::unlink(state_->socket_path.c_str());
  state_->listening.reset();
  state_->lock.reset();
  state_.reset();
}

namespace {

// The claim is an flock on "<identifier>.lock"; its holder listens on "<identifier>.sock".
class PosixInstanceClaim final : public InstanceClaim {
 public:
  PosixInstanceClaim(Path lock_path, InstanceGuard::StatePtr state)
      : lock_path_(std::move(lock_path)), state_(std::move(state)) {}

  Result<bool> try_take() override {
    for (;;) {
      if (::flock(state_->lock.get(), LOCK_EX | LOCK_NB) == 0) return true;
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return false;
      return Error{error_with_path("cannot take the instance lock", lock_path_, errno)};
    }
  }

  Result<InstanceGuard::StatePtr> become_running_copy() override {
    auto listening = listen_at(state_->socket_path);
    // The lock is given up with this claim.
    if (!listening) return listening.error();
    state_->listening = std::move(*listening);
    return std::move(state_);
  }

  HandOverDelivery deliver(std::string_view message, Clock::time_point deadline) override {
    return deliver_to_socket(state_->socket_path, message, deadline);
  }

 private:
  Path lock_path_;
  InstanceGuard::StatePtr state_;
};

}  // namespace

Result<std::unique_ptr<InstanceClaim>> open_instance_claim(std::string_view identifier,
                                                           const InstancePlace& place) {
  auto dir = prepare_instance_dir(place, identifier);
  if (!dir) return dir.error();
  InstanceGuard::StatePtr state(new InstanceGuard::State);
  Path lock_path = *dir / (std::string(identifier) + ".lock");
  state->socket_path = *dir / (std::string(identifier) + ".sock");
  // flock belongs to the open file description: a second open() in the same process conflicts
  // too (fcntl locks would not), and the kernel drops it when the last descriptor closes.
  state->lock.reset(
      ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!state->lock)
    return Error{error_with_path("cannot open the instance lock", lock_path, errno)};
  return std::unique_ptr<InstanceClaim>(
      std::make_unique<PosixInstanceClaim>(std::move(lock_path), std::move(state)));
}

}  // namespace orivane::platform
