#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/instance_claim.h"
#include "platform/instance_guard.h"
#include "platform/os_error.h"
#include "platform/scoped_handle_win.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A later start hands over through a named pipe, whose server learns the sender's process from
// the system (never from anything the sender says) and takes it only from the same user and
// session. The message-only window is how a start finds the running copy, and which process it
// is: the pipe must belong to that process before anything is written to it.
//
// Any process of the desktop may send the window a message, with any parameters: a message is
// only a knock. The pipe's thread leaves what it read in the state's inbox and knocks; the window
// takes what the inbox holds, never anything a message carries.
constexpr UINT kDeliverQueued = WM_APP + 1;
// Sent by the pipe's thread to the window once the inbox holds a hand-over; its parameters are
// ignored.
constexpr UINT kHandOverArrived = WM_APP + 2;
constexpr char kAccepted = 'A';

// The names of the mutex and the window: the identifier, and for a test's private place a
// digest of its folder, so that tests never meet a real copy or each other.
std::wstring object_name(std::string_view identifier, const InstancePlace& place) {
  std::wstring name = wide_from_utf8(identifier) + L".instance";
  if (place.private_dir) {
    std::uint64_t digest = 14695981039346656037ULL;  // FNV-1a
    for (wchar_t c : place.private_dir->native()) {
      digest ^= static_cast<std::uint16_t>(c);
      digest *= 1099511628211ULL;
    }
    wchar_t hex[17];
    for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(digest >> (60 - 4 * i)) & 0xf];
    hex[16] = L'\0';
    name += L".";
    name += hex;
  }
  return name;
}

// The SID of the user a process runs as, copied out of its token.
std::unique_ptr<std::byte[]> user_of(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return nullptr;
  ScopedHandle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return nullptr;
  auto buffer = std::make_unique<std::byte[]>(size);
  if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return nullptr;
  return buffer;
}

bool same_user_and_session(DWORD pid) {
  DWORD own_session = 0;
  DWORD their_session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &own_session) ||
      !::ProcessIdToSessionId(pid, &their_session) || own_session != their_session)
    return false;
  ScopedHandle them(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!them) return false;
  auto own_user = user_of(::GetCurrentProcess());
  auto their_user = user_of(them.get());
  return own_user && their_user &&
         ::EqualSid(reinterpret_cast<TOKEN_USER*>(own_user.get())->User.Sid,
                    reinterpret_cast<TOKEN_USER*>(their_user.get())->User.Sid);
}

// The pipe of the running copy of `name` in this session.
std::wstring pipe_path(const std::wstring& name) {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\" + name + L"." + std::to_wstring(session);
}

// Waits for the overlapped operation `io` on `handle` that `started` answered, until `deadline`
// (none when nullopt) or until `stop` is set; a wait that ends otherwise cancels it.
bool finish_io(HANDLE handle, OVERLAPPED& io, BOOL started, HANDLE stop,
               std::optional<Clock::time_point> deadline, DWORD& transferred) {
  transferred = 0;
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
  DWORD wait = INFINITE;
  if (deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    wait = static_cast<DWORD>(std::max<long long>(left, 0));
  }
  HANDLE events[2] = {io.hEvent, stop};
  if (::WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, wait) != WAIT_OBJECT_0) {
    ::CancelIoEx(handle, &io);
    ::GetOverlappedResult(handle, &io, &transferred, TRUE);
    return false;
  }
  return ::GetOverlappedResult(handle, &io, &transferred, FALSE) != 0;
}

// Reads or writes all of `size` bytes, or fails.
bool transfer(HANDLE pipe, bool write, void* data, DWORD size, HANDLE stop,
              Clock::time_point deadline) {
  auto* bytes = static_cast<char*>(data);
  ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  while (size > 0) {
    OVERLAPPED io{};
    io.hEvent = event.get();
    ::ResetEvent(event.get());
    const BOOL started = write ? ::WriteFile(pipe, bytes, size, nullptr, &io)
                               : ::ReadFile(pipe, bytes, size, nullptr, &io);
    DWORD done = 0;
    if (!finish_io(pipe, io, started, stop, deadline, done) || done == 0) return false;
    bytes += done;
    size -= done;
  }
  return true;
}

// Only this user may open the pipe at all.
class PipeSecurity {
 public:
  PipeSecurity() {
    auto user = user_of(::GetCurrentProcess());
    wchar_t* sid = nullptr;
    if (!user ||
        !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid))
      return;
    const std::wstring sddl = std::wstring(L"D:P(A;;GA;;;") + sid + L")";
    ::LocalFree(sid);
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                           &descriptor_, nullptr);
    attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, descriptor_, FALSE};
  }
  ~PipeSecurity() {
    if (descriptor_) ::LocalFree(descriptor_);
  }
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

struct InstanceGuard::State {
  std::wstring name;
  ScopedHandle mutex;  // owned by the main thread while this copy runs
  HWND window = nullptr;
  std::function<void(HandOver)> on_hand_over;
  std::deque<HandOver> queued;  // taken before watch() or for accept_hand_over()
  // The hand-over the pipe's thread has read and not yet seen taken; the window's thread moves it
  // into `queued`.
  std::mutex inbox_lock;
  std::optional<HandOver> inbox;
  // The pipe's server end and its thread; `stop` ends the thread.
  ScopedHandle pipe;
  ScopedHandle stop;
  ScopedHandle listener;

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state && message == kHandOverArrived) {
      // The pipe's thread waits inside SendMessage until this returns: the callback runs
      // afterwards, from the loop.
      state->take_inbox();
      return 0;
    }
    if (state && message == kDeliverQueued) {
      state->deliver_queued();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  static DWORD WINAPI listen(void* self) {
    static_cast<State*>(self)->serve_pipe();
    return 0;
  }

  // Takes one start after another until `stop` is set.
  void serve_pipe() {
    ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return;
    while (::WaitForSingleObject(stop.get(), 0) != WAIT_OBJECT_0) {
      OVERLAPPED io{};
      io.hEvent = event.get();
      ::ResetEvent(event.get());
      const BOOL started = ::ConnectNamedPipe(pipe.get(), &io);
      DWORD ignored = 0;
      const bool connected = (!started && ::GetLastError() == ERROR_PIPE_CONNECTED) ||
                             finish_io(pipe.get(), io, started, stop.get(), std::nullopt, ignored);
      if (connected) {
        serve_one();
      } else if (::WaitForSingleObject(stop.get(), 0) != WAIT_OBJECT_0) {
        ::Sleep(50);  // a client that left at once; never spin on a failing pipe
      }
      ::DisconnectNamedPipe(pipe.get());
    }
  }

  void serve_one() {
    ULONG client = 0;
    if (!::GetNamedPipeClientProcessId(pipe.get(), &client) || !same_user_and_session(client))
      return;
    const auto deadline = Clock::now() + kHandOverDeadline;
    std::uint32_t size = 0;
    if (!transfer(pipe.get(), false, &size, sizeof size, stop.get(), deadline) ||
        size > kMaxHandOverBytes)
      return;
    std::string bytes(size, '\0');
    if (!transfer(pipe.get(), false, bytes.data(), size, stop.get(), deadline)) return;
    auto over = decode_hand_over(bytes);
    if (!over) return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    {
      std::lock_guard hold(inbox_lock);
      inbox = std::move(*over);
    }
    DWORD_PTR ignored_answer = 0;
    ::SendMessageTimeoutW(window, kHandOverArrived, 0, 0, SMTO_BLOCK,
                          static_cast<UINT>(left.count()), &ignored_answer);
    // Taken when the inbox is empty again, whichever knock the window answered; a hand-over the
    // window did not take in time is withdrawn, and the sender hears no acceptance.
    bool taken = false;
    {
      std::lock_guard hold(inbox_lock);
      taken = !inbox.has_value();
      inbox.reset();
    }
    if (!taken) return;
    char answer = kAccepted;
    if (!transfer(pipe.get(), true, &answer, 1, stop.get(), deadline)) return;
    // Disconnecting drops what the sender has not read yet: wait for it to hang up.
    char rest = 0;
    (void)transfer(pipe.get(), false, &rest, 1, stop.get(), deadline);
  }

  // Thread: the window's.
  void take_inbox() {
    std::optional<HandOver> arrived;
    {
      std::lock_guard hold(inbox_lock);
      arrived.swap(inbox);
    }
    if (!arrived) return;
    queued.push_back(std::move(*arrived));
    if (queued.size() == 1) deliver_queued_later();
  }

  void deliver_queued() {
    if (!on_hand_over || queued.empty()) return;
    HandOver over = std::move(queued.front());
    queued.pop_front();
    deliver_queued_later();
    // Copy the callback: it may release the guard, which ends this state.
    auto callback = on_hand_over;
    callback(std::move(over));
  }
  // One hand-over per turn of the loop, each from its own posted message.
  void deliver_queued_later() {
    if (on_hand_over && !queued.empty() && window) ::PostMessageW(window, kDeliverQueued, 0, 0);
  }
};

namespace {

Result<HWND> create_window(InstanceGuard::State& state) {
  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &InstanceGuard::State::procedure;
  window_class.hInstance = module;
  window_class.lpszClassName = state.name.c_str();
  if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return system_error(::GetLastError());
  // A message-only window: never shown, not enumerated, found by FindWindowExW(HWND_MESSAGE).
  HWND window = ::CreateWindowExW(0, state.name.c_str(), state.name.c_str(), 0, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, module, nullptr);
  if (!window) return system_error(::GetLastError());
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
  return window;
}

// The pipe is made before the window, so that a start that finds the window finds the pipe too,
// and served once the window is there. When it cannot be made (another program holds its name),
// this copy still runs, and later starts end without handing over: that pipe is not this
// process's.
void make_pipe(InstanceGuard::State& state) {
  PipeSecurity security;
  state.pipe.reset(::CreateNamedPipeW(
      pipe_path(state.name).c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64,
      static_cast<DWORD>(kMaxHandOverBytes), 0, security.attributes()));
  state.stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

void start_listening(InstanceGuard::State& state) {
  if (!state.pipe || !state.stop || !state.window) return;
  state.listener.reset(
      ::CreateThread(nullptr, 0, &InstanceGuard::State::listen, &state, 0, nullptr));
}

void stop_listening(InstanceGuard::State& state) {
  if (!state.listener) return;
  ::SetEvent(state.stop.get());
  // The pipe's thread may be handing a start to this thread's window: take sent messages while
  // waiting for it to end.
  HANDLE thread = state.listener.get();
  while (::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) ==
         WAIT_OBJECT_0 + 1) {
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  state.listener.reset();
}

using Delivery = HandOverDelivery;

Delivery deliver_to_pipe(const std::wstring& name, std::string_view message,
                         Clock::time_point deadline) {
  HWND running = ::FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), name.c_str());
  if (!running) return Delivery::kUnreachable;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(running, &pid);
  // The running copy may bring its window to the front: the system lets only the process that
  // has the foreground (this start, just launched by the user) pass that right on.
  ::AllowSetForegroundWindow(pid);
  const std::wstring path = pipe_path(name);
  ScopedHandle pipe;
  for (;;) {
    // Identification only: the running copy learns who this is, and cannot act as this process.
    pipe.reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                             nullptr));
    if (pipe) break;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return Delivery::kUnreachable;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (error != ERROR_PIPE_BUSY || left <= 0) return Delivery::kRefused;
    // Another start is being served.
    ::WaitNamedPipeW(path.c_str(), static_cast<DWORD>(std::min<long long>(left, 100)));
  }
  // Whoever made a pipe of that name is not the running copy unless it owns the window.
  ULONG server = 0;
  if (!::GetNamedPipeServerProcessId(pipe.get(), &server) || server != pid)
    return Delivery::kRefused;
  std::uint32_t size = static_cast<std::uint32_t>(message.size());
  std::string framed(reinterpret_cast<const char*>(&size), sizeof size);
  framed.append(message);
  char answer = 0;
  if (!transfer(pipe.get(), true, framed.data(), static_cast<DWORD>(framed.size()), nullptr,
                deadline) ||
      !transfer(pipe.get(), false, &answer, 1, nullptr, deadline))
    return ::IsWindow(running) ? Delivery::kRefused : Delivery::kUnreachable;
  return answer == kAccepted ? Delivery::kAccepted : Delivery::kRefused;
}

}  // namespace

InstancePlace current_instance_place() { return InstancePlace{std::nullopt, Path()}; }

void InstanceGuard::StateEnd::operator()(State* state) const { delete state; }

void InstanceGuard::watch(std::function<void(HandOver)> on_hand_over) {
  if (!state_ || !state_->window) return;
  state_->on_hand_over = std::move(on_hand_over);
  state_->deliver_queued_later();
}

std::optional<HandOver> InstanceGuard::accept_hand_over(std::chrono::milliseconds wait) {
  if (!state_ || !state_->window) return std::nullopt;
  const auto deadline = Clock::now() + wait;
  for (;;) {
    if (!state_->queued.empty()) {
      HandOver over = std::move(state_->queued.front());
      state_->queued.pop_front();
      return over;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Sent messages are handled inside the wait; posted ones are dispatched here.
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.hwnd == state_->window && message.message == kDeliverQueued) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

void InstanceGuard::release() {
  if (!state_) return;
  // The window goes first, so that a start racing with this finds nobody to hand over to and
  // then takes the free mutex itself.
  stop_listening(*state_);
  if (state_->window) ::DestroyWindow(state_->window);
  state_->window = nullptr;
  if (state_->mutex) ::ReleaseMutex(state_->mutex.get());
  state_->mutex.reset();
  state_.reset();
}

namespace {

// The claim is a named mutex in the session's namespace; its holder shows a message-only window
// and serves a pipe.
class WinInstanceClaim final : public InstanceClaim {
 public:
  explicit WinInstanceClaim(InstanceGuard::StatePtr state) : state_(std::move(state)) {}

  // Taken, or left behind by a copy that ended without releasing it: either way ours now.
  Result<bool> try_take() override {
    const DWORD taken = ::WaitForSingleObject(state_->mutex.get(), 0);
    return taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
  }

  Result<InstanceGuard::StatePtr> become_running_copy() override {
    make_pipe(*state_);
    auto window = create_window(*state_);
    if (!window) {
      ::ReleaseMutex(state_->mutex.get());
      return window.error();
    }
    state_->window = *window;
    start_listening(*state_);
    return std::move(state_);
  }

  HandOverDelivery deliver(std::string_view message, Clock::time_point deadline) override {
    return deliver_to_pipe(state_->name, message, deadline);
  }

 private:
  InstanceGuard::StatePtr state_;
};

}  // namespace

Result<std::unique_ptr<InstanceClaim>> open_instance_claim(std::string_view identifier,
                                                           const InstancePlace& place) {
  InstanceGuard::StatePtr state(new InstanceGuard::State);
  state->name = object_name(identifier, place);
  // Local\: the session's namespace, so that another user's session has its own copy.
  const std::wstring mutex_name = L"Local\\" + state->name;
  state->mutex.reset(::CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  if (!state->mutex) return system_error(::GetLastError());
  return std::unique_ptr<InstanceClaim>(std::make_unique<WinInstanceClaim>(std::move(state)));
}

}  // namespace orivane::platform
