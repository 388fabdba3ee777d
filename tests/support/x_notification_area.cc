/*
 * Stands in for a notification area on the test's X display. The constructor opens its own
 * connection, creates a dock window, claims the system tray selection and announces it on the root
 * window. It then starts a thread that docks each icon asking to be embedded. After the
 * constructor, that thread is the connection's only user, and icon_window reports the last icon it
 * docked.
 */
#include "support/x_notification_area.h"

#include <gtest/gtest.h>
#include <poll.h>

#include "support/e2e_harness.h"

// Last: Xlib's macros would otherwise rename names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orivane::testing {
namespace {

Display* as_display(void* display) { return static_cast<Display*>(display); }

}  // namespace

XNotificationArea::XNotificationArea(const ShellInstall& shell) {
  std::string name;
  for (const auto& entry : shell.environment())
    if (entry.starts_with("DISPLAY=")) name = entry.substr(8);
  // An icon may go before its request to dock is served (GTK makes its window anew): the
  // failed calls on it are no fault of the area's, and Xlib's default handler would end the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  // Opens the display named by the shell's DISPLAY. The pointer is stored before the check, so the
  // destructor closes only a display that was actually opened.
  Display* display = XOpenDisplay(name.c_str());
  display_ = display;
  if (display == nullptr) {
    ADD_FAILURE() << "could not open " << name;
    // No window or thread is made in this case, and icon_window stays "".
    return;
  }
  const Window root = DefaultRootWindow(display);
  // A white window, 200 by 48 pixels, at x 1200 on the top edge.
  const Window area = XCreateSimpleWindow(display, root, 1200, 0, 200, 48, 0, 0,
                                          WhitePixel(display, DefaultScreen(display)));
  area_ = area;
  // Where a window manager runs, it keeps a dock where it asked to be, undecorated and above
  // the program's window.
  XSizeHints hints{};
  hints.flags = USPosition | PPosition | PSize;
  hints.x = 1200;
  hints.width = 200;
  hints.height = 48;
  XSetWMNormalHints(display, area, &hints);
  Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(display, area, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
  XSelectInput(display, area, SubstructureNotifyMask);
  XMapWindow(display, area);
  // S0 names the tray of screen 0. Owning it, and sending MANAGER to the root with the selection
  // and the owner window in its data, lets icon programs that are already running find the new
  // area.
  const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
  XSetSelectionOwner(display, selection, area, CurrentTime);
  XEvent announce{};
  announce.xclient.type = ClientMessage;
  announce.xclient.window = root;
  announce.xclient.message_type = XInternAtom(display, "MANAGER", False);
  announce.xclient.format = 32;
  announce.xclient.data.l[0] = CurrentTime;
  announce.xclient.data.l[1] = static_cast<long>(selection);
  announce.xclient.data.l[2] = static_cast<long>(area);
  XSendEvent(display, root, False, StructureNotifyMask, &announce);
  XFlush(display);
  // Started last, so all of the constructor's Xlib calls are done before the thread uses the same
  // connection.
  thread_ = std::thread([this] { serve(); });
}

XNotificationArea::~XNotificationArea() {
  // serve checks stop_ at least every 50 ms, so the join waits about that long.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // Closed only after the join, since serve uses the connection until it returns.
  if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

std::string XNotificationArea::icon_window() const {
  const unsigned long icon = icon_;
  // The docked icon's X window id in decimal, or "" before any icon has docked.
  return icon == 0 ? "" : std::to_string(icon);
}

void XNotificationArea::serve() {
  Display* display = as_display(display_);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom xembed = XInternAtom(display, "_XEMBED", False);
  constexpr long kRequestDock = 0;
  constexpr long kEmbeddedNotify = 0;
  while (!stop_) {
    if (XPending(display) == 0) {
      // Waiting on the connection's socket for at most 50 ms keeps the loop checking stop_ instead
      // of blocking in XNextEvent.
      pollfd connection{ConnectionNumber(display), POLLIN, 0};
      ::poll(&connection, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    // Only tray opcode messages whose data.l[1] is the dock request are served; data.l[2] holds
    // the icon's window.
    if (event.type != ClientMessage || event.xclient.message_type != opcode ||
        event.xclient.data.l[1] != kRequestDock)
      continue;
    const Window icon = static_cast<Window>(event.xclient.data.l[2]);
    // The icon is moved to the area's top-left corner at 24 by 24 pixels. The XEmbed notice then
    // tells it, in data.l[3], which window embeds it, and it is shown.
    XReparentWindow(display, icon, area_, 0, 0);
    XResizeWindow(display, icon, 24, 24);
    XEvent embedded{};
    embedded.xclient.type = ClientMessage;
    embedded.xclient.window = icon;
    embedded.xclient.message_type = xembed;
    embedded.xclient.format = 32;
    embedded.xclient.data.l[0] = CurrentTime;
    embedded.xclient.data.l[1] = kEmbeddedNotify;
    embedded.xclient.data.l[3] = static_cast<long>(area_);
    XSendEvent(display, icon, False, NoEventMask, &embedded);
    XMapWindow(display, icon);
    XFlush(display);
    // Written after the flush, so a test that reads it knows the docking requests have gone to the
    // server. A later dock request replaces it.
    icon_ = icon;
  }
}

}  // namespace orivane::testing
