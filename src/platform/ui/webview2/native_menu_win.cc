#include "platform/ui/webview2/native_menu_win.h"

#include <map>
#include <string>
#include <vector>

#include "platform/wide_text_win.h"

namespace orivane::platform::ui::webview2 {
namespace {

class Win32Menu;

// Command numbers in use, and the next one to try. WM_COMMAND carries 16 bits; numbers from
// 0x8000 up are left to the system and to other parts of the window. A menu holds numbers only
// while the window shows it (as its bar, or as the context menu popped up last, whose choice may
// still be on its way): a page may hold many menus of many items, and the numbers would run out.
std::map<UINT, Win32Menu*> g_commands;
UINT g_next_command = 1;
constexpr UINT kLastCommand = 0x7fff;
int g_live_menus = 0;
// The menu bar last given to a window: a window destroys its menu bar with itself.
HMENU g_window_bar = nullptr;
// The menu whose bar the window shows, and the one popped up last.
Win32Menu* g_bar_menu = nullptr;
Win32Menu* g_popup_menu = nullptr;

UINT take_command(Win32Menu* menu) {
  for (UINT tried = 0; tried < kLastCommand; ++tried) {
    const UINT command = g_next_command;
    g_next_command = g_next_command == kLastCommand ? 1 : g_next_command + 1;
    if (g_commands.emplace(command, menu).second) return command;
  }
  return 0;
}

// The longest text of an item in a window's menu bar, in characters: a longer one ends in an
// ellipsis there, so that no item takes the bar's whole width (the menus that open from the bar
// show the page's texts as they are).
constexpr std::size_t kLongestBarText = 64;

std::string shortened(const std::string& text) {
  // Where each character starts (UTF-8: every byte but the continuing ones 10xxxxxx).
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80) starts.push_back(at);
  if (starts.size() <= kLongestBarText) return text;
  return text.substr(0, starts[kLongestBarText - 1]) + "\xE2\x80\xA6";
}

std::vector<MenuItem> bar_items(const std::vector<MenuItem>& items) {
  std::vector<MenuItem> shown = items;
  for (MenuItem& item : shown) item.text = shortened(item.text);
  return shown;
}

class Win32Menu final : public NativeMenu {
 public:
  Win32Menu(HWND window, MenuChoiceHandler on_choice)
      : window_(window), on_choice_(std::move(on_choice)) {
    ++g_live_menus;
  }
  ~Win32Menu() override {
    if (bar_ != nullptr && IsWindow(window_) && GetMenu(window_) == bar_) {
      SetMenu(window_, nullptr);
      DrawMenuBar(window_);
    } else if (bar_ != nullptr && !IsWindow(window_) && g_window_bar == bar_) {
      bar_ = nullptr;  // went with the window
    }
    if (g_window_bar == bar_) g_window_bar = nullptr;
    if (g_bar_menu == this) g_bar_menu = nullptr;
    if (g_popup_menu == this) g_popup_menu = nullptr;
    destroy(bar_);
    destroy(popup_);
    release_commands();
    --g_live_menus;
  }

  void set_items(const std::vector<MenuItem>& items) override {
    items_ = items;
    release_commands();
    if (bar_ != nullptr) {
      HMENU fresh = build(CreateMenu(), bar_items(items_));
      const bool shown = IsWindow(window_) && GetMenu(window_) == bar_;
      if (shown) {
        SetMenu(window_, fresh);
        g_window_bar = fresh;
      }
      destroy(bar_);
      bar_ = fresh;
      if (shown) DrawMenuBar(window_);
    }
    // A context menu is built when it opens.
    destroy(popup_);
    if (g_popup_menu == this) g_popup_menu = nullptr;
  }

  bool set_as_menu_bar() override {
    if (!IsWindow(window_)) return false;
    if (bar_ == nullptr) bar_ = build(CreateMenu(), bar_items(items_));
    if (!SetMenu(window_, bar_)) return false;
    g_window_bar = bar_;
    // The bar it replaced is no longer shown: its numbers are free.
    if (g_bar_menu != nullptr && g_bar_menu != this) g_bar_menu->drop_bar();
    g_bar_menu = this;
    DrawMenuBar(window_);
    return true;
  }

  bool pop_up(int x, int y) override {
    if (!IsWindow(window_)) return false;
    // Only one context menu is open at a time; the choice of the one before has arrived.
    if (g_popup_menu != nullptr && g_popup_menu != this) g_popup_menu->drop_popup();
    g_popup_menu = this;
    if (popup_ == nullptr) popup_ = build(CreatePopupMenu(), items_);
    // The page's CSS pixels to the window's physical ones, then to the screen.
    const HDC screen = GetDC(window_);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen != nullptr) ReleaseDC(window_, screen);
    POINT at{MulDiv(x, dpi, 96), MulDiv(y, dpi, 96)};
    ClientToScreen(window_, &at);
    // The choice arrives later as WM_COMMAND, the menu's modal loop having ended.
    TrackPopupMenu(popup_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0,
                   window_, nullptr);
    return true;
  }

  void choose(UINT command) {
    auto found = ids_.find(command);
    if (found != ids_.end() && on_choice_) on_choice_(found->second);
  }

 private:
  static void destroy(HMENU& menu) {
    if (menu != nullptr) DestroyMenu(menu);
    menu = nullptr;
  }

  // No longer the window's bar (the HMENU is not shown any more).
  void drop_bar() {
    destroy(bar_);
    if (popup_ == nullptr) release_commands();
  }
  void drop_popup() {
    destroy(popup_);
    if (bar_ == nullptr) release_commands();
  }

  void release_commands() {
    for (UINT command : numbers_) g_commands.erase(command);
    numbers_.clear();
    ids_.clear();
  }

  // The bar and the context menu number the same items alike, in the order built.
  HMENU build(HMENU menu, const std::vector<MenuItem>& items) {
    std::size_t next = 0;
    return build_win32_menu(menu, items, [this, &next](const std::string& id) {
      if (next == numbers_.size()) {
        const UINT command = take_command(this);
        numbers_.push_back(command);
        if (command != 0) ids_.emplace(command, id);
      }
      return numbers_[next++];  // 0 when every number is taken: the item is left out
    });
  }

  HWND window_;
  MenuChoiceHandler on_choice_;
  std::vector<MenuItem> items_;
  std::map<UINT, std::string> ids_;  // command number -> the item's id, for bar and pop-up
  std::vector<UINT> numbers_;         // the items' numbers, in the order they are built
  HMENU bar_ = nullptr;
  HMENU popup_ = nullptr;
};

}  // namespace

HMENU build_win32_menu(HMENU menu, const std::vector<MenuItem>& items,
                       const std::function<UINT(const std::string& item_id)>& number_item) {
  for (const auto& item : items) {
    if (item.separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    std::string label = item.text;
    if (!item.accelerator.empty()) label += "\t" + item.accelerator;
    const std::wstring text = wide_from_utf8(label);
    UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
    if (item.checked && *item.checked) flags |= MF_CHECKED;
    if (!item.submenu.empty()) {
      HMENU submenu = build_win32_menu(CreatePopupMenu(), item.submenu, number_item);
      AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), text.c_str());
      continue;
    }
    const UINT command = number_item(item.id);
    if (command == 0) continue;
    AppendMenuW(menu, flags, command, text.c_str());
  }
  return menu;
}

std::unique_ptr<NativeMenu> make_win32_menu(HWND window, MenuChoiceHandler on_choice) {
  return std::make_unique<Win32Menu>(window, std::move(on_choice));
}

bool dispatch_menu_command(UINT command) {
  auto found = g_commands.find(command);
  if (found == g_commands.end()) return false;
  found->second->choose(command);
  return true;
}

int live_win32_menus() { return g_live_menus; }

}  // namespace orivane::platform::ui::webview2
