#include "platform/ui/gtk/window_readings_gtk.h"

#include <gio/gio.h>

#include <cmath>
#include <string>

#include "platform/ui/gtk/gobject_ptr_gtk.h"

namespace orivane::platform::ui {
namespace {

// GDK speaks in logical pixels; the page is told device pixels, with the factor beside them.
PixelRect physical(const GdkRectangle& logical, int scale) {
  return PixelRect{logical.x * scale, logical.y * scale, logical.width * scale,
                   logical.height * scale};
}

MonitorReading read_monitor(GdkMonitor* monitor) {
  MonitorReading reading;
  const char* model = gdk_monitor_get_model(monitor);
  reading.name = model != nullptr ? model : "";
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  reading.area = physical(area, scale);
  reading.scale_factor = scale;
  return reading;
}

bool names_dark(const char* text) {
  if (text == nullptr) return false;
  const std::string name = text;
  return name.ends_with("-dark") || name.ends_with(":dark") || name.ends_with("-Dark");
}

}  // namespace

Theme system_theme() {
  // The desktop's colour-scheme preference, where its settings schema is installed (asking
  // GSettings for a schema that is not there would abort the program).
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source != nullptr
          ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
          : nullptr;
  if (schema != nullptr) {
    const bool has_key = g_settings_schema_has_key(schema, "color-scheme");
    g_settings_schema_unref(schema);
    if (has_key) {
      GObjectPtr<GSettings> settings(g_settings_new("org.gnome.desktop.interface"));
      GCharPtr scheme(g_settings_get_string(settings.get(), "color-scheme"));
      if (scheme && std::string(scheme.get()) == "prefer-dark") return Theme::kDark;
      if (scheme && std::string(scheme.get()) == "prefer-light") return Theme::kLight;
    }
  }
  // Otherwise the GTK theme in use: a dark variant, or the dark preference of applications.
  GtkSettings* gtk = gtk_settings_get_default();
  if (gtk == nullptr) return Theme::kLight;
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(gtk, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  GCharPtr owned_name(theme_name);
  return prefer_dark || names_dark(theme_name) ? Theme::kDark : Theme::kLight;
}

WindowReadings read_gtk_window(GtkWidget* widget, GtkWidget* view) {
  WindowReadings r;
  GtkWindow* window = GTK_WINDOW(widget);
  const char* title = gtk_window_get_title(window);
  r.title = title != nullptr ? title : "";
  r.decorated = gtk_window_get_decorated(window) != FALSE;
  r.resizable = gtk_window_get_resizable(window) != FALSE;
  r.focused = gtk_window_is_active(window) != FALSE;
  r.theme = system_theme();
  const int scale = gtk_widget_get_scale_factor(widget);
  r.scale_factor = scale;

  GdkDisplay* display = gtk_widget_get_display(widget);
  for (int i = 0, n = display ? gdk_display_get_n_monitors(display) : 0; i < n; ++i)
    r.monitors.push_back(read_monitor(gdk_display_get_monitor(display, i)));
  if (GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr)
    r.primary_monitor = read_monitor(primary);

  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface == nullptr) return r;
  const GdkWindowState state = gdk_window_get_state(surface);
  r.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  r.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  r.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  r.visible = gtk_widget_get_mapped(widget) && (state & GDK_WINDOW_STATE_WITHDRAWN) == 0;

  // The page's area: where the client area's own X window stands on the desktop, moved to where
  // the webview starts in it (below a menu bar), and the webview's size; the whole client area
  // where there is no view. The frame: what the window manager says it drew around the window.
  GdkRectangle inner{};
  gdk_window_get_origin(surface, &inner.x, &inner.y);
  inner.width = gdk_window_get_width(surface);
  inner.height = gdk_window_get_height(surface);
  int view_x = 0, view_y = 0;
  if (view != nullptr && gtk_widget_get_realized(view) &&
      gtk_widget_translate_coordinates(view, widget, 0, 0, &view_x, &view_y)) {
    inner.x += view_x;
    inner.y += view_y;
    inner.width = gtk_widget_get_allocated_width(view);
    inner.height = gtk_widget_get_allocated_height(view);
  }
  r.inner = physical(inner, scale);
  r.webview = PixelRect{0, 0, r.inner.width, r.inner.height};
  GdkRectangle outer{};
  gdk_window_get_frame_extents(surface, &outer);
  r.outer = physical(outer, scale);
  if (display != nullptr)
    if (GdkMonitor* current = gdk_display_get_monitor_at_window(display, surface))
      r.current_monitor = read_monitor(current);
  return r;
}

}  // namespace orivane::platform::ui
