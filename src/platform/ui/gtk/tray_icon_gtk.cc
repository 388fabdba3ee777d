// The page's tray icons on Linux: a StatusNotifierItem on the session bus through
// libayatana-appindicator, which desktops with a StatusNotifierWatcher show (KDE Plasma, the
// GNOME AppIndicator extension, Xfce, MATE, Cinnamon, LXQt). Where no watcher answers, the library
// puts a GtkStatusIcon in the X notification area instead; this file takes that fallback's
// primary click for the page.
//
// The library shows an icon by name or by file, so each image is written as a PNG into a folder
// of the icon's own, made for it (0700) in the user's runtime folder, under a new name each time
// (hosts keep icons by name). Only the files written here are deleted, when replaced and when
// the icon goes, and then the folder made for it. A marker in the folder names the process that
// made it (its id and start time): a start removes the folders whose process is gone (killed,
// or replaced by a restart in place), and in them only the files this code writes.
//
// A click: the library answers no Activate call of a host (hosts then open the menu); this file
// answers the Activate calls addressed to its item's object itself, before the library's object
// sees them, and hands them to the page as a click.
#include "platform/ui/gtk/tray_icon_gtk.h"

#include <dirent.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/gtk/gobject_ptr_gtk.h"
#include "platform/ui/gtk/native_menu_gtk.h"
#include "platform/ui/native_tray_icon.h"

namespace orivane::platform::ui {
namespace {

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
// Where the library exports an item: this prefix and its id, which is made of letters, digits
// and '_' here, so that the library keeps it as it is.
constexpr char kItemPathPrefix[] = "/org/ayatana/NotificationItem/";

class AyatanaTrayIcon;

// The icons that exist, by their item's object path; main thread only.
std::map<std::string, AyatanaTrayIcon*>& live_icons() {
  static std::map<std::string, AyatanaTrayIcon*> icons;
  return icons;
}

// ---- the indicator, with a fallback whose primary click is the page's ----

struct OrivaneIndicator {
  AppIndicator parent;
};
struct OrivaneIndicatorClass {
  AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(OrivaneIndicator, orivane_indicator, APP_INDICATOR_TYPE)

// The icon an indicator shows, and the fallback's status icon while there is one.
constexpr char kIconKey[] = "orivane-tray-icon";
constexpr char kStatusIconKey[] = "orivane-status-icon";

void status_icon_activated(GtkStatusIcon*, gpointer indicator);
void status_icon_set_tooltip(AppIndicator* indicator, GtkStatusIcon* status_icon);

GtkStatusIcon* orivane_indicator_fallback(AppIndicator* indicator) {
  auto* library = APP_INDICATOR_CLASS(orivane_indicator_parent_class);
  if (library->fallback == nullptr) return nullptr;
  GtkStatusIcon* status_icon = library->fallback(indicator);
  if (status_icon == nullptr) return nullptr;
  // The library's own handler of a primary click opens the menu, as the right button does: the
  // page hears the primary click instead, and the menu stays on the right button.
  g_signal_handlers_disconnect_matched(
      status_icon, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
      g_signal_lookup("activate", GTK_TYPE_STATUS_ICON), 0, nullptr, nullptr, indicator);
  g_signal_connect(status_icon, "activate", G_CALLBACK(&status_icon_activated), indicator);
  g_object_set_data(G_OBJECT(indicator), kStatusIconKey, status_icon);
  status_icon_set_tooltip(indicator, status_icon);
  return status_icon;
}

void orivane_indicator_unfallback(AppIndicator* indicator, GtkStatusIcon* status_icon) {
  g_object_set_data(G_OBJECT(indicator), kStatusIconKey, nullptr);
  g_signal_handlers_disconnect_by_data(status_icon, indicator);
  auto* library = APP_INDICATOR_CLASS(orivane_indicator_parent_class);
  if (library->unfallback != nullptr) library->unfallback(indicator, status_icon);
}

void orivane_indicator_class_init(OrivaneIndicatorClass* klass) {
  APP_INDICATOR_CLASS(klass)->fallback = &orivane_indicator_fallback;
  APP_INDICATOR_CLASS(klass)->unfallback = &orivane_indicator_unfallback;
}
void orivane_indicator_init(OrivaneIndicator*) {}

GtkStatusIcon* fallback_status_icon(AppIndicator* indicator) {
  return static_cast<GtkStatusIcon*>(g_object_get_data(G_OBJECT(indicator), kStatusIconKey));
}

// ---- the image's files ----

// The largest side of the image files written: a notification area's icons are 16 to 48
// pixels, twice that on screens of double density.
constexpr int kLargestIconSide = 128;
constexpr std::string_view kFolderPrefix = "orivane-tray-";
constexpr std::size_t kFolderSuffixLength = 6;  // what g_mkdtemp puts in place of XXXXXX
constexpr char kOwnerMarker[] = ".orivane-tray-owner";

// When process `pid` started, in clock ticks after boot (field 22 of /proc/<pid>/stat); none
// when there is no such process. With the id it names one process: ids are reused.
std::optional<unsigned long long> process_start(pid_t pid) {
  gchar* text = nullptr;
  gsize length = 0;
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  if (!g_file_get_contents(stat.c_str(), &text, &length, nullptr)) return std::nullopt;
  std::string fields(text, length);
  g_free(text);
  // The name in parentheses may hold anything; the fields after the last ')' do not.
  const auto name_end = fields.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  unsigned long long start = 0;
  // Fields 3 to 21, then the start time.
  if (std::sscanf(fields.c_str() + name_end + 1,
                  "%*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                  &start) != 1)
    return std::nullopt;
  return start;
}

// The marker's text for this process: "<pid> <start>\n".
std::string owner_marker_text() {
  const pid_t self = ::getpid();
  return std::to_string(self) + " " + std::to_string(process_start(self).value_or(0)) + "\n";
}

bool is_icon_file_name(std::string_view name) {
  if (!name.starts_with("icon-") || !name.ends_with(".png")) return false;
  const std::string_view number = name.substr(5, name.size() - 5 - 4);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

// A folder made for one icon, and the one image file in it that is shown now.
class IconFiles {
 public:
  IconFiles() {
    GCharPtr pattern(g_build_filename(g_get_user_runtime_dir(), "orivane-tray-XXXXXX", nullptr));
    // Made here with a fresh name and mode 0700: nobody else's file can be in it.
    if (g_mkdtemp_full(pattern.get(), 0700) == nullptr) return;
    folder_ = pattern.get();
    const std::string marker = folder_ + "/" + kOwnerMarker;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    const std::string text = owner_marker_text();
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) ==
                                        static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    if (!written) {
      // A folder without its owner would stay behind after a kill: none is used.
      g_unlink(marker.c_str());
      g_rmdir(folder_.c_str());
      folder_.clear();
    }
  }
  ~IconFiles() {
    remove_current();
    if (folder_.empty()) return;
    g_unlink((folder_ + "/" + kOwnerMarker).c_str());
    g_rmdir(folder_.c_str());
  }
  IconFiles(const IconFiles&) = delete;
  IconFiles& operator=(const IconFiles&) = delete;

  // Writes `image` under a name not used before; the path, or "" when it cannot be written.
  std::string write(const RgbaImage& image) {
    if (folder_.empty() || image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
      return "";
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4));
    g_bytes_unref(bytes);
    if (!pixbuf) return "";
    // No notification area shows an icon larger than this: a larger image is scaled down first
    // (a noisy 4096x4096 image took five seconds of the main thread to write, as 5 MB).
    const int side = std::max(image.width, image.height);
    if (side > kLargestIconSide) {
      const int width = std::max(1, image.width * kLargestIconSide / side);
      const int height = std::max(1, image.height * kLargestIconSide / side);
      pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
      if (!pixbuf) return "";
    }
    const std::string path = folder_ + "/icon-" + std::to_string(++written_) + ".png";
    if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", nullptr, nullptr)) {
      g_unlink(path.c_str());
      return "";
    }
    return path;
  }

  // `path` (written here) is shown from now on; the file shown before is deleted.
  void show(const std::string& path) {
    remove_current();
    current_ = path;
  }

 private:
  void remove_current() {
    if (!current_.empty()) g_unlink(current_.c_str());
    current_.clear();
  }

  std::string folder_;
  std::string current_;
  unsigned written_ = 0;
};

GDBusMessage* answer_activate(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                              gpointer path);

// ---- the icon ----

class AyatanaTrayIcon final : public NativeTrayIcon {
 public:
  AyatanaTrayIcon(const std::string& image_path, const std::string& tooltip,
                  TrayIconHandlers handlers, std::unique_ptr<IconFiles> files)
      : handlers_(std::move(handlers)), files_(std::move(files)) {
    static unsigned made = 0;
    const std::string id =
        "orivane_tray_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
    path_ = kItemPathPrefix + id;
    live_icons()[path_] = this;
    listen_for_activate();

    indicator_ = static_cast<AppIndicator*>(
        g_object_new(orivane_indicator_get_type(), "id", id.c_str(), "category",
                     "ApplicationStatus", "icon-name", image_path.c_str(), nullptr));
    g_object_set_data(G_OBJECT(indicator_), kIconKey, this);
    tooltip_ = tooltip;
    app_indicator_set_title(indicator_, tooltip_.c_str());
    app_indicator_set_icon_full(indicator_, image_path.c_str(), tooltip_.c_str());
    files_->show(image_path);
    // The library registers an item only once it has a menu: an icon without one of the page's
    // gets an empty menu.
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }

  ~AyatanaTrayIcon() override {
    if (connection_ && filter_ != 0) g_dbus_connection_remove_filter(connection_.get(), filter_);
    live_icons().erase(path_);
    g_object_set_data(G_OBJECT(indicator_), kIconKey, nullptr);
    // Passive first: the fallback icon, if any, hides before the indicator is released.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }

  bool set_image(const RgbaImage& image) override {
    const std::string path = files_->write(image);
    if (path.empty()) return false;
    app_indicator_set_icon_full(indicator_, path.c_str(), tooltip_.c_str());
    files_->show(path);
    return true;
  }

  void set_tooltip(const std::string& tooltip) override {
    tooltip_ = tooltip;
    app_indicator_set_title(indicator_, tooltip_.c_str());
    if (GtkStatusIcon* status_icon = fallback_status_icon(indicator_))
      status_icon_set_tooltip(indicator_, status_icon);
  }

  void set_menu(const std::vector<MenuItem>& items) override {
    fill_gtk_menu(GTK_MENU_SHELL(menu_), items, &handlers_.on_menu_choice);
  }

  void clicked() {
    if (handlers_.on_click) handlers_.on_click();
  }
  const std::string& tooltip() const { return tooltip_; }

 private:
  void listen_for_activate() {
    // The bus the library uses: GLib's one connection to the session bus.
    GError* error = nullptr;
    connection_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (error != nullptr) g_error_free(error);
    if (!connection_) return;
    filter_ =
        g_dbus_connection_add_filter(connection_.get(), &answer_activate, new std::string(path_),
                                     [](gpointer path) { delete static_cast<std::string*>(path); });
  }

  TrayIconHandlers handlers_;
  std::unique_ptr<IconFiles> files_;
  std::string tooltip_;
  std::string path_;
  GObjectPtr<GDBusConnection> connection_;
  guint filter_ = 0;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;  // a reference of ours
};

void status_icon_activated(GtkStatusIcon*, gpointer indicator) {
  auto* icon = static_cast<AyatanaTrayIcon*>(g_object_get_data(G_OBJECT(indicator), kIconKey));
  if (icon != nullptr) icon->clicked();
}

void status_icon_set_tooltip(AppIndicator* indicator, GtkStatusIcon* status_icon) {
  auto* icon = static_cast<AyatanaTrayIcon*>(g_object_get_data(G_OBJECT(indicator), kIconKey));
  const char* tooltip = icon != nullptr ? icon->tooltip().c_str() : "";
  // GTK keeps its status icon, deprecated, for desktops without a watcher: this is one.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_tooltip_text(status_icon, *tooltip != '\0' ? tooltip : nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// ---- a host's Activate call ----

// Runs on GDBus's worker thread: it reads only `path`, which the filter owns.
GDBusMessage* answer_activate(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                              gpointer path) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_interface(message), kItemInterface) != 0 ||
      g_strcmp0(g_dbus_message_get_member(message), "Activate") != 0 ||
      g_strcmp0(g_dbus_message_get_path(message), static_cast<std::string*>(path)->c_str()) != 0)
    return message;
  GObjectPtr<GDBusMessage> reply(g_dbus_message_new_method_reply(message));
  g_dbus_connection_send_message(connection, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  // The icon is found again on the main thread, where it may have gone meanwhile.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer path) -> gboolean {
        auto found = live_icons().find(*static_cast<std::string*>(path));
        if (found != live_icons().end()) found->second->clicked();
        return G_SOURCE_REMOVE;
      },
      new std::string(*static_cast<std::string*>(path)),
      [](gpointer path) { delete static_cast<std::string*>(path); });
  g_object_unref(message);
  return nullptr;
}

// Whether the desktop has somewhere to show an icon: a StatusNotifierWatcher on the session bus
// (which the library registers its item with), or an X notification area (the owner of the
// screen's tray selection, which GTK's status icon docks in). With neither, the library would
// make an icon that nothing shows, and the page would be told it has one.
bool has_notification_area() {
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (owned) return true;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(
                                 gdk_display_get_default_screen(display)));
  return XGetSelectionOwner(xdisplay, gdk_x11_get_xatom_by_name_for_display(
                                          display, selection.c_str())) != 0;
}

// Removes the folder `name` in the runtime folder `parent` when it is an icon's folder of this
// user whose process is gone: its name is ours, its marker names a process that no longer runs
// (or this one, before any icon of its own: the program in place before a restart), and in it
// only the marker and image files are removed; a folder holding anything else stays.
void remove_when_stale(int parent, const char* name) {
  const std::string_view folder_name(name);
  if (!folder_name.starts_with(kFolderPrefix) ||
      folder_name.size() != kFolderPrefix.size() + kFolderSuffixLength)
    return;
  const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  struct stat about {};
  DIR* entries = nullptr;
  bool stale = false;
  if (::fstat(folder, &about) == 0 && about.st_uid == ::getuid() &&
      (about.st_mode & 0777) == 0700) {
    const int marker = ::openat(folder, kOwnerMarker, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    char text[64] = {};
    struct stat marker_about {};
    if (marker >= 0 && ::fstat(marker, &marker_about) == 0 && S_ISREG(marker_about.st_mode) &&
        marker_about.st_uid == ::getuid()) {
      const ssize_t got = ::read(marker, text, sizeof text - 1);
      long long pid = 0;
      unsigned long long start = 0;
      if (got > 0 && std::sscanf(text, "%lld %llu", &pid, &start) == 2 && pid > 0) {
        const auto running = process_start(static_cast<pid_t>(pid));
        stale = pid == ::getpid() || !running || *running != start;
      }
    }
    if (marker >= 0) ::close(marker);
  }
  if (stale) entries = ::fdopendir(::dup(folder));
  if (entries != nullptr) {
    while (const dirent* entry = ::readdir(entries)) {
      if (is_icon_file_name(entry->d_name)) ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
    ::unlinkat(folder, kOwnerMarker, 0);
    ::unlinkat(parent, name, AT_REMOVEDIR);  // fails, and leaves it, when anything else is in it
  }
  ::close(folder);
}

}  // namespace

void remove_stale_tray_folders() {
  const int parent =
      ::open(g_get_user_runtime_dir(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  DIR* entries = ::fdopendir(::dup(parent));
  if (entries != nullptr) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) names.emplace_back(entry->d_name);
    ::closedir(entries);
    for (const auto& name : names) remove_when_stale(parent, name.c_str());
  }
  ::close(parent);
}

std::unique_ptr<NativeTrayIcon> make_tray_icon(const RgbaImage& image, const std::string& tooltip,
                                               TrayIconHandlers handlers) {
  if (!has_notification_area()) return nullptr;
  auto files = std::make_unique<IconFiles>();
  const std::string path = files->write(image);
  if (path.empty()) return nullptr;
  return std::make_unique<AyatanaTrayIcon>(path, tooltip, std::move(handlers), std::move(files));
}

int live_gtk_tray_icons() { return static_cast<int>(live_icons().size()); }

}  // namespace orivane::platform::ui
