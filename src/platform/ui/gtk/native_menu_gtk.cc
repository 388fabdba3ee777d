#include "platform/ui/gtk/native_menu_gtk.h"

#include <string>

namespace orivane::platform::ui {
namespace {

int live_menus = 0;

constexpr const char* kItemIdKey = "orivane-menu-item-id";
// Marks the widget that holds a page's menu bar in the window.
constexpr const char* kMenuBarHolderKey = "orivane-menu-bar-holder";

void chosen(GtkMenuItem* item, gpointer data) {
  const auto* on_choice = static_cast<const MenuChoiceHandler*>(data);
  // An item that opens a submenu is activated on the way to its items: only leaves count.
  if (gtk_menu_item_get_submenu(item) != nullptr) return;
  // GTK opens no disabled item, but a tray menu's items are also chosen over D-Bus, where the
  // exported menu marks them disabled and nothing stops a caller from choosing them.
  if (!gtk_widget_is_sensitive(GTK_WIDGET(item))) return;
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (id != nullptr && *on_choice) (*on_choice)(id);
}

GtkWidget* make_item(const MenuItem& item, const MenuChoiceHandler* on_choice) {
  if (item.separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = item.checked ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* label = gtk_label_new(item.text.c_str());
  gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
  if (!item.accelerator.empty()) {
    GtkWidget* accelerator = gtk_label_new(item.accelerator.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(accelerator), "accelerator");
    gtk_box_pack_end(GTK_BOX(row), accelerator, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(widget), row);
  gtk_widget_set_sensitive(widget, item.enabled);
  // Set before the choice handler is connected: setting the state activates the item.
  if (item.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
  g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
  if (!item.submenu.empty()) {
    GtkWidget* submenu = gtk_menu_new();
    fill_gtk_menu(GTK_MENU_SHELL(submenu), item.submenu, on_choice);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
  }
  g_signal_connect(widget, "activate", G_CALLBACK(&chosen),
                   const_cast<MenuChoiceHandler*>(on_choice));
  return widget;
}

class GtkNativeMenu final : public NativeMenu {
 public:
  GtkNativeMenu(GtkWidget* window, GtkWidget* view, MenuChoiceHandler on_choice)
      : on_choice_(std::move(on_choice)) {
    g_weak_ref_init(&window_, window);
    g_weak_ref_init(&view_, view);
    ++live_menus;
  }
  ~GtkNativeMenu() override {
    drop(holder_);  // and the bar in it
    bar_ = nullptr;
    drop(popup_);
    g_weak_ref_clear(&window_);
    g_weak_ref_clear(&view_);
    --live_menus;
  }

  void set_items(const std::vector<MenuItem>& items) override {
    items_ = items;
    if (bar_ != nullptr) fill_gtk_menu(GTK_MENU_SHELL(bar_), items_, &on_choice_);
    if (popup_ != nullptr) fill_gtk_menu(GTK_MENU_SHELL(popup_), items_, &on_choice_);
  }

  bool set_as_menu_bar() override {
    GtkWidget* window = static_cast<GtkWidget*>(g_weak_ref_get(&window_));
    if (window == nullptr) return false;
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
    g_object_unref(window);
    if (content == nullptr || !GTK_IS_BOX(content)) return false;
    if (bar_ == nullptr) {
      bar_ = gtk_menu_bar_new();
      fill_gtk_menu(GTK_MENU_SHELL(bar_), items_, &on_choice_);
      // The bar never widens the window: a menu bar asks for the width of all its items (one
      // item of 1,024 characters made the window 12,306 pixels wide, and the window kept it).
      // In a scrolled window without scroll bars across, it asks for none and shows what fits;
      // its height is the bar's own.
      holder_ = gtk_scrolled_window_new(nullptr, nullptr);
      g_object_ref_sink(holder_);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(holder_), GTK_POLICY_EXTERNAL,
                                     GTK_POLICY_NEVER);
      gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(holder_), TRUE);
      gtk_container_add(GTK_CONTAINER(holder_), bar_);
      g_object_set_data(G_OBJECT(holder_), kMenuBarHolderKey, holder_);
    }
    // Another menu bar of the page's makes way for this one.
    GList* children = gtk_container_get_children(GTK_CONTAINER(content));
    for (GList* child = children; child != nullptr; child = child->next)
      if (g_object_get_data(G_OBJECT(child->data), kMenuBarHolderKey) != nullptr &&
          child->data != holder_)
        gtk_container_remove(GTK_CONTAINER(content), GTK_WIDGET(child->data));
    g_list_free(children);
    if (gtk_widget_get_parent(holder_) == nullptr) {
      gtk_box_pack_start(GTK_BOX(content), holder_, FALSE, FALSE, 0);
      gtk_box_reorder_child(GTK_BOX(content), holder_, 0);
    }
    gtk_widget_show_all(holder_);
    return true;
  }

  bool pop_up(int x, int y) override {
    GtkWidget* view = static_cast<GtkWidget*>(g_weak_ref_get(&view_));
    if (view == nullptr) return false;
    GtkWidget* window = gtk_widget_get_toplevel(view);
    GdkWindow* surface = gtk_widget_is_toplevel(window) ? gtk_widget_get_window(window) : nullptr;
    // (x, y) is a point of the page's area, which starts below the menu bar: where it is in the
    // window's own surface, whatever surfaces the view and its parents have of their own.
    int at_x = 0, at_y = 0;
    if (surface == nullptr || !gtk_widget_translate_coordinates(view, window, x, y, &at_x, &at_y)) {
      g_object_unref(view);
      return false;
    }
    if (popup_ == nullptr) {
      popup_ = gtk_menu_new();
      g_object_ref_sink(popup_);
      fill_gtk_menu(GTK_MENU_SHELL(popup_), items_, &on_choice_);
    }
    const GdkRectangle at{at_x, at_y, 1, 1};
    gtk_widget_show_all(popup_);
    gtk_menu_popup_at_rect(GTK_MENU(popup_), surface, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    g_object_unref(view);
    return true;
  }

 private:
  static void drop(GtkWidget*& widget) {
    if (widget == nullptr) return;
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    widget = nullptr;
  }

  MenuChoiceHandler on_choice_;
  std::vector<MenuItem> items_;
  GWeakRef window_;
  GWeakRef view_;
  GtkWidget* holder_ = nullptr;  // the bar's scrolled window; a reference of ours while it exists
  GtkWidget* bar_ = nullptr;     // in the holder, which holds it
  GtkWidget* popup_ = nullptr;  // likewise
};

}  // namespace

void fill_gtk_menu(GtkMenuShell* shell, const std::vector<MenuItem>& items,
                   const MenuChoiceHandler* on_choice) {
  GList* old = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* child = old; child != nullptr; child = child->next)
    gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(old);
  for (const auto& item : items) gtk_menu_shell_append(shell, make_item(item, on_choice));
  gtk_widget_show_all(GTK_WIDGET(shell));
}

std::unique_ptr<NativeMenu> make_gtk_menu(GtkWidget* window, GtkWidget* view,
                                          MenuChoiceHandler on_choice) {
  return std::make_unique<GtkNativeMenu>(window, view, std::move(on_choice));
}

int live_gtk_menus() { return live_menus; }

}  // namespace orivane::platform::ui
