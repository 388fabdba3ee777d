#include <windows.h>

#include <deque>
#include <memory>
#include <thread>

#include "platform/instance_guard.h"
#include "platform/os_error.h"
#include "platform/program_arguments.h"
#include "platform/scoped_handle_win.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The upper half of COPYDATASTRUCT::dwData marks a hand-over; the lower half carries the
// sender's process id, which the receiver checks before it reads anything.
constexpr ULONG_PTR kHandOverTag = 0x4F52564EULL << 32;  // "ORVN"
constexpr LRESULT kAccepted = 0x4F4B;
constexpr UINT kDeliverQueued = WM_APP + 1;
// Far above any real command line; a sender with more is not a copy of this program.
constexpr DWORD kMaxMessage = 4 * 1024 * 1024;
constexpr auto kRetryPause = std::chrono::milliseconds(50);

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

}  // namespace

struct InstanceGuard::State {
  std::wstring name;
  ScopedHandle mutex;  // owned by the main thread while this copy runs
  HWND window = nullptr;
  std::function<void(HandOver)> on_hand_over;
  std::deque<HandOver> queued;  // taken before watch() or for accept_hand_over()

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state && message == WM_COPYDATA) return state->receive(lparam);
    if (state && message == kDeliverQueued) {
      state->deliver_queued();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  LRESULT receive(LPARAM lparam) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (!data || (data->dwData & 0xFFFFFFFF00000000ULL) != kHandOverTag) return 0;
    if (data->cbData > kMaxMessage) return 0;
    if (!same_user_and_session(static_cast<DWORD>(data->dwData & 0xFFFFFFFFULL))) return 0;
    auto over =
        decode_hand_over(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
    if (!over) return 0;
    // The sender waits inside SendMessage until this returns: the callback runs afterwards, from
    // the loop, never while another process is blocked on it.
    queued.push_back(std::move(*over));
    if (queued.size() == 1) deliver_queued_later();
    return kAccepted;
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

enum class Delivery { kAccepted, kRefused, kUnreachable };

Delivery deliver(const std::wstring& name, const std::string& message, Clock::time_point deadline) {
  HWND running = ::FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), name.c_str());
  if (!running) return Delivery::kUnreachable;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(running, &pid);
  // The running copy may bring its window to the front: the system lets only the process that
  // has the foreground (this start, just launched by the user) pass that right on.
  ::AllowSetForegroundWindow(pid);
  COPYDATASTRUCT data{};
  data.dwData = kHandOverTag | ::GetCurrentProcessId();
  data.cbData = static_cast<DWORD>(message.size());
  data.lpData = const_cast<char*>(message.data());
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  DWORD_PTR answer = 0;
  if (!::SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_BLOCK | SMTO_ABORTIFHUNG,
                             static_cast<UINT>(std::max<long long>(left.count(), 1)), &answer))
    return ::IsWindow(running) ? Delivery::kRefused : Delivery::kUnreachable;
  return answer == static_cast<DWORD_PTR>(kAccepted) ? Delivery::kAccepted : Delivery::kRefused;
}

}  // namespace

InstancePlace current_instance_place() { return InstancePlace{std::nullopt, Path()}; }

InstanceGuard::InstanceGuard(Role role, std::unique_ptr<State> state)
    : role_(role), state_(std::move(state)) {}
InstanceGuard::InstanceGuard(InstanceGuard&&) noexcept = default;
InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
  if (this != &other) {
    release();
    role_ = other.role_;
    state_ = std::move(other.state_);
  }
  return *this;
}
InstanceGuard::~InstanceGuard() { release(); }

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
  if (state_->window) ::DestroyWindow(state_->window);
  state_->window = nullptr;
  if (state_->mutex) ::ReleaseMutex(state_->mutex.get());
  state_->mutex.reset();
  state_.reset();
}

Result<InstanceGuard> acquire_instance_guard(std::string_view identifier,
                                             const InstancePlace& place,
                                             std::chrono::milliseconds deadline_after) {
  const auto deadline = Clock::now() + deadline_after;
  auto state = std::make_unique<InstanceGuard::State>();
  state->name = object_name(identifier, place);
  // Local\: the session's namespace, so that another user's session has its own copy.
  const std::wstring mutex_name = L"Local\\" + state->name;
  state->mutex.reset(::CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  if (!state->mutex) return system_error(::GetLastError());

  // Taken, or left behind by a copy that ended without releasing it: either way ours now.
  auto try_take = [&] {
    const DWORD taken = ::WaitForSingleObject(state->mutex.get(), 0);
    return taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
  };
  auto become_running_copy = [&]() -> Result<InstanceGuard> {
    auto window = create_window(*state);
    if (!window) {
      ::ReleaseMutex(state->mutex.get());
      return window.error();
    }
    state->window = *window;
    return InstanceGuard(InstanceGuard::Role::kRunningCopy, std::move(state));
  };
  if (try_take()) return become_running_copy();

  HandOver over;
  std::vector<std::string> args = program_arguments();
  if (!args.empty()) over.args.assign(args.begin() + 1, args.end());
  std::error_code ignored;
  over.cwd = std::filesystem::current_path(ignored);
  const std::string message = encode_hand_over(over);
  for (;;) {
    switch (deliver(state->name, message, deadline)) {
      case Delivery::kAccepted:
        return InstanceGuard(InstanceGuard::Role::kHandedOver, nullptr);
      case Delivery::kRefused:
        return InstanceGuard(InstanceGuard::Role::kNoAnswer, nullptr);
      case Delivery::kUnreachable:
        break;
    }
    // The holder has not made its window yet, or it is going away; in the second case the mutex
    // comes free and this start takes over rather than being lost.
    if (try_take()) return become_running_copy();
    if (Clock::now() >= deadline) return InstanceGuard(InstanceGuard::Role::kNoAnswer, nullptr);
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryPause, deadline - Clock::now()));
  }
}

}  // namespace orivane::platform
