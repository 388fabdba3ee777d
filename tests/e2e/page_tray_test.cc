// The page's tray icon in the real program on a real session bus of the test's own: a small
// StatusNotifierWatcher written here stands for the desktop's, records the item the program
// registers, and the test reads and drives the item over D-Bus as a desktop's panel does (its
// properties, its menu through com.canonical.dbusmenu, a click). Without a watcher the program
// falls back to GTK's status icon, which a small X notification area (support/x_notification_area.h)
// takes in, so that xdotool clicks it as a user does.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "platform/base64.h"
#include "support/e2e_harness.h"
#include "support/image_fixtures.h"
#include "support/page_probe.h"
#include "support/x_notification_area.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";

// A dbus-daemon of the test's own, listening on a socket in a temporary folder.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    const fs::path socket = temp_.path() / "bus";
    address_ = "unix:path=" + socket.string();
    pid_ = spawn_process(
        {.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_},
         .stdin_file = "/dev/null",
         .stdout_file = temp_.path() / "bus.log",
         .stderr_to_stdout = true});
    EXPECT_GT(pid_, 0) << "could not start dbus-daemon";
    const auto deadline = std::chrono::steady_clock::now() + kE2eDeadline;
    while (!fs::exists(socket) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(socket)) << read_text(temp_.path() / "bus.log");
  }
  ~PrivateSessionBus() {
    if (pid_ > 0 && ::kill(pid_, SIGTERM) == 0) ::waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  TempDir temp_;
  std::string address_;
  pid_t pid_ = -1;
};

// A connection to the bus whose messages are handled on a thread of its own, where the fake
// watcher answers; the test calls through it from its own thread.
class BusClient {
 public:
  explicit BusClient(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    EXPECT_NE(connection_, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  virtual ~BusClient() {
    g_main_loop_quit(loop_);
    thread_.join();
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Calls `method` and answers its reply, or null with `error` set.
  GVariant* call(const std::string& service, const std::string& path, const char* interface,
                 const char* method, GVariant* parameters, std::string* error = nullptr) {
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, service.c_str(), path.c_str(),
                                                  interface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
    if (failure) {
      if (error) *error = failure->message;
      g_error_free(failure);
    }
    return reply;
  }

  // A string or object-path property of the item; "" with `error` set when it cannot be read.
  std::string text_property(const std::string& service, const std::string& path, const char* name,
                            std::string* error = nullptr) {
    GVariant* reply = call(service, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kItemInterface, name), error);
    if (reply == nullptr) return "";
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
  }

 protected:
  // Runs `work` on the connection's thread (where exported objects must be registered).
  void on_bus_thread(std::function<void()> work) {
    std::mutex done_lock;
    std::condition_variable done_signal;
    bool done = false;
    struct Task {
      std::function<void()> work;
      std::mutex* lock;
      std::condition_variable* signal;
      bool* done;
    } task{std::move(work), &done_lock, &done_signal, &done};
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto* task = static_cast<Task*>(data);
          task->work();
          std::lock_guard hold(*task->lock);
          *task->done = true;
          task->signal->notify_all();
          return G_SOURCE_REMOVE;
        },
        &task);
    std::unique_lock hold(done_lock);
    done_signal.wait(hold, [&] { return done; });
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
};

constexpr char kWatcherXml[] = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

// The desktop's watcher as far as an item sees it: it takes the item's registration and says
// that a host shows items.
class FakeWatcher : public BusClient {
 public:
  struct Item {
    std::string service;
    std::string path;
  };

  explicit FakeWatcher(const std::string& address) : BusClient(address) {
    on_bus_thread([this] {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
      static const GDBusInterfaceVTable vtable = {
          &FakeWatcher::method_call, &FakeWatcher::get_property, nullptr, {}};
      registration_ =
          g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                            node->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
      EXPECT_NE(reply, nullptr) << "could not own the watcher's name";
      if (reply) g_variant_unref(reply);
    });
  }
  ~FakeWatcher() override {
    on_bus_thread([this] { g_dbus_connection_unregister_object(connection_, registration_); });
  }

  // The item registered, once there is one.
  Item wait_for_item() {
    const auto deadline = std::chrono::steady_clock::now() + kE2eDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard hold(lock_);
        if (!item_.service.empty()) return item_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no item registered with the watcher";
    return {};
  }

 private:
  static void method_call(GDBusConnection*, const char* sender, const char*, const char*,
                          const char* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const char* argument = nullptr;
      g_variant_get(parameters, "(&s)", &argument);
      // An item names either its object path (on the caller's connection) or a bus name.
      std::lock_guard hold(self->lock_);
      if (argument[0] == '/') {
        self->item_ = {sender, argument};
      } else {
        self->item_ = {argument, "/StatusNotifierItem"};
      }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* get_property(GDBusConnection*, const char*, const char*, const char*,
                                const char* name, GError**, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    std::lock_guard hold(self->lock_);
    const char* items[] = {self->item_.service.c_str(), nullptr};
    return g_variant_new_strv(items, self->item_.service.empty() ? 0 : 1);
  }

  guint registration_ = 0;
  std::mutex lock_;
  Item item_;
};

// The labels and ids of the top level of a dbusmenu layout, "label" -> id.
std::map<std::string, int> top_items(GVariant* layout_reply) {
  std::map<std::string, int> items;
  GVariant* root = g_variant_get_child_value(layout_reply, 1);  // (ia{sv}av)
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    g_variant_get_child(child, 0, "i", &id);
    GVariant* properties = g_variant_get_child_value(child, 1);
    const char* label = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &label)) items[label] = id;
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  return items;
}

// Two images (red, then blue, 2 x 2), a menu, and the icon showing them; the page records the
// events it hears in window.orivaneProbe.heard.
constexpr char kMakeTray[] =
    "const p = window.orivaneProbe; p.heard = [];"
    "await orivane.event.listen('menu-item', (e) => p.heard.push(['menu-item', e.payload]));"
    "await orivane.event.listen('tray-icon-click', (e) => p.heard.push(['click', e.payload]));"
    "const red = await orivane.image.fromRgba(Array(4).fill([255, 0, 0, 255]).flat(), 2, 2);"
    "p.blue = await orivane.image.fromRgba(Array(4).fill([0, 0, 255, 255]).flat(), 2, 2);"
    "p.menu = await orivane.menu.new([{id: 'show', text: 'Show studio'}, {separator: true},"
    "                                 {id: 'off', text: 'Save_As draft', enabled: false},"
    "                                 {id: 'quit', text: 'Quit'}]);"
    "p.tray = await orivane.tray.new({image: red, tooltip: 'Orivane studio', menu: p.menu});"
    "return p.tray;";

json heard(ShellInstall& shell, std::size_t count) {
  return probe(shell.wait_for_page(
      [&](const json& p) { return member(probe(p), "heard").size() >= count; }))["heard"];
}

TEST(PageTray, TheIconIsAStatusNotifierItemThatAPanelReadsAndDrives) {
  PrivateSessionBus bus;
  FakeWatcher watcher(bus.address());
  ShellInstall shell({.environment = {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}});
  shell.start();
  shell.wait_for_page(on_studio);
  const json tray = run_in_page(shell, "made", kMakeTray);
  ASSERT_TRUE(tray.is_number_unsigned()) << tray.dump();
  shell.wait_for_page([](const json& p) { return member(p, "native_tray_icons") == 1; });

  const FakeWatcher::Item item = watcher.wait_for_item();
  ASSERT_FALSE(item.path.empty());
  EXPECT_EQ(watcher.text_property(item.service, item.path, "Title"), "Orivane studio");
  EXPECT_EQ(watcher.text_property(item.service, item.path, "Status"), "Active");

  // The image is a PNG in a folder that only the user can enter; a new image gets a new name
  // and the file of the old one goes.
  const fs::path first_image = watcher.text_property(item.service, item.path, "IconName");
  ASSERT_TRUE(fs::is_regular_file(first_image)) << first_image;
  EXPECT_EQ(first_image.extension(), ".png");
  struct stat folder {};
  ASSERT_EQ(::stat(first_image.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(run_in_page(shell, "new-image",
                        "const p = window.orivaneProbe;"
                        "await orivane.tray.setImage(p.tray, p.blue);"
                        "await orivane.tray.setTooltip(p.tray, 'Two stories open');"),
            json(nullptr));
  std::string second_image;
  for (int turn = 0; turn < 100; ++turn) {
    second_image = watcher.text_property(item.service, item.path, "IconName");
    if (second_image != first_image.string()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(second_image, first_image.string());
  EXPECT_TRUE(fs::is_regular_file(second_image)) << second_image;
  EXPECT_FALSE(fs::exists(first_image));
  EXPECT_EQ(watcher.text_property(item.service, item.path, "Title"), "Two stories open");

  // A large image is shrunk to an icon's size before it is written: 512x512 becomes 128x128.
  const std::string large = platform::encode_base64(image_fixtures::black_png(512, 512));
  EXPECT_EQ(run_in_page(shell, "large-image",
                        "const p = window.orivaneProbe;"
                        "const large = await orivane.image.fromBytes(Uint8Array.from(atob('" +
                            large + "'), (c) => c.charCodeAt(0)));"
                        "await orivane.tray.setImage(p.tray, large);"),
            json(nullptr));
  std::string third_image;
  for (int turn = 0; turn < 100; ++turn) {
    third_image = watcher.text_property(item.service, item.path, "IconName");
    if (third_image != second_image) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string written = read_text(third_image);
  ASSERT_GE(written.size(), 24u) << third_image;
  EXPECT_EQ(written.substr(16, 8), image_fixtures::big_endian(128) + image_fixtures::big_endian(128));

  // The menu as a panel reads it, and a choice in it reaches the page.
  const std::string menu_path = watcher.text_property(item.service, item.path, "Menu");
  ASSERT_FALSE(menu_path.empty());
  GVariant* layout = watcher.call(item.service, menu_path, kMenuInterface, "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout, nullptr);
  const std::map<std::string, int> items = top_items(layout);
  g_variant_unref(layout);
  // dbusmenu reads '_' as a mnemonic mark: the page's '_' is sent doubled, as itself.
  ASSERT_TRUE(items.contains("Show studio") && items.contains("Save__As draft") &&
              items.contains("Quit"));
  // A disabled item chosen over the bus anyway is not the page's choice.
  GVariant* disabled = watcher.call(
      item.service, menu_path, kMenuInterface, "Event",
      g_variant_new("(isvu)", items.at("Save__As draft"), "clicked", g_variant_new_int32(0), 0u));
  if (disabled != nullptr) g_variant_unref(disabled);
  GVariant* event = watcher.call(
      item.service, menu_path, kMenuInterface, "Event",
      g_variant_new("(isvu)", items.at("Quit"), "clicked", g_variant_new_int32(0), 0u));
  ASSERT_NE(event, nullptr);
  g_variant_unref(event);
  EXPECT_EQ(heard(shell, 1)[0], json({"menu-item",
                                      {{"menu", probe(shell.wait_for_page(on_studio))["menu"]},
                                       {"id", "quit"},
                                       {"tray", tray}}}));

  // A panel's primary click calls Activate: the page hears it.
  std::string error;
  GVariant* activated = watcher.call(item.service, item.path, kItemInterface, "Activate",
                                     g_variant_new("(ii)", 10, 10), &error);
  ASSERT_NE(activated, nullptr) << error;
  g_variant_unref(activated);
  EXPECT_EQ(heard(shell, 2)[1], json({"click", {{"tray", tray}}}));

  // Closed, the icon leaves the bus and its image file goes.
  EXPECT_EQ(run_in_page(shell, "closed", "await orivane.resource.close(window.orivaneProbe.tray);"),
            json(nullptr));
  shell.wait_for_page([](const json& p) { return member(p, "native_tray_icons") == 0; });
  error.clear();
  EXPECT_EQ(watcher.text_property(item.service, item.path, "Title", &error), "");
  EXPECT_FALSE(error.empty()) << "the item still answers after its icon was closed";
  EXPECT_FALSE(fs::exists(second_image));
  EXPECT_FALSE(fs::exists(first_image.parent_path()));
}

TEST(PageTray, LeavingThePageTakesTheIconOffTheBus) {
  PrivateSessionBus bus;
  FakeWatcher watcher(bus.address());
  ShellInstall shell({.environment = {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}});
  shell.start();
  shell.wait_for_page(on_studio);
  ASSERT_TRUE(run_in_page(shell, "made", kMakeTray).is_number_unsigned());
  const FakeWatcher::Item item = watcher.wait_for_item();
  ASSERT_FALSE(item.path.empty());
  const fs::path image = watcher.text_property(item.service, item.path, "IconName");

  shell.drive("location.reload()");
  shell.wait_for_page([](const json& p) {
    return on_studio(p) && member(probe(p), "made").is_null() &&
           member(p, "native_tray_icons") == 0;
  });
  std::string error;
  EXPECT_EQ(watcher.text_property(item.service, item.path, "Title", &error), "");
  EXPECT_FALSE(error.empty()) << "the item still answers after its page left";
  EXPECT_FALSE(fs::exists(image));
}

// A restart (here the one after a new stories folder) ends the process in place of the window's
// close: the icon goes all the same, its image files with it, before the new program starts.
TEST(PageTray, ARestartTakesTheIconAndItsImageWithIt) {
  PrivateSessionBus bus;
  FakeWatcher watcher(bus.address());
  TempDir picked_parent;
  const fs::path picked = picked_parent.make_dir("stories");
  ShellInstall shell({.pick = picked.string(),
                      .environment = {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}});
  shell.start();
  shell.wait_for_page(on_studio);
  ASSERT_TRUE(run_in_page(shell, "made", kMakeTray).is_number_unsigned());
  const FakeWatcher::Item item = watcher.wait_for_item();
  ASSERT_FALSE(item.path.empty());
  const fs::path image = watcher.text_property(item.service, item.path, "IconName");
  ASSERT_TRUE(fs::is_regular_file(image)) << image;

  shell.drive(
      "window.orivane.invoke('choose_data_folder').then(() => "
      "window.orivane.invoke('apply_data_folder'))");
  shell.wait_for_backend_record([](const std::vector<std::string>& record) {
    return std::count_if(record.begin(), record.end(), [](const std::string& line) {
             return line.starts_with("start");
           }) == 2;
  });
  shell.wait_for_page(
      [](const json& p) { return on_studio(p) && member(probe(p), "made").is_null(); });
  EXPECT_EQ(read_text(shell.app_data_dir() / "data_dir.txt"), picked.string());
  EXPECT_FALSE(fs::exists(image)) << "the image of the icon is left behind";
  EXPECT_FALSE(fs::exists(image.parent_path()));
}

// "<pid> <start time>" of process `pid`, as the program marks the folders of its icons.
std::string owner_marker_of(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: the start time
  return std::to_string(pid) + " " + field + "\n";
}

void write_text(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A folder in the form of an icon's, with `files` ("name" -> content) in it.
fs::path icon_folder(const fs::path& runtime, const std::string& suffix,
                     const std::map<std::string, std::string>& files) {
  const fs::path folder = runtime / ("orivane-tray-" + suffix);
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  for (const auto& [name, content] : files) write_text(folder / name, content);
  return folder;
}

// A killed program takes nothing away: the next start removes the folders of its icons, and
// leaves every folder it cannot prove an earlier run's, and in a folder all but what it wrote.
TEST(PageTray, AStartRemovesTheImageFoldersOfAKilledRun) {
  PrivateSessionBus bus;
  FakeWatcher watcher(bus.address());
  ShellInstall shell({.environment = {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}});
  const pid_t killed = shell.start();
  shell.wait_for_page(on_studio);
  ASSERT_TRUE(run_in_page(shell, "made", kMakeTray).is_number_unsigned());
  const FakeWatcher::Item item = watcher.wait_for_item();
  ASSERT_FALSE(item.path.empty());
  const fs::path left = fs::path(watcher.text_property(item.service, item.path, "IconName"))
                            .parent_path();
  ASSERT_TRUE(fs::is_directory(left)) << left;
  const std::string dead_marker = owner_marker_of(killed);
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  shell.wait_for_exit(killed);
  ASSERT_TRUE(fs::is_directory(left));

  const fs::path runtime = left.parent_path();
  const fs::path unmarked = icon_folder(runtime, "Unmark", {{"icon-1.png", "x"}});
  const fs::path running = icon_folder(
      runtime, "Runnin", {{".orivane-tray-owner", owner_marker_of(::getpid())}, {"icon-1.png", "x"}});
  const fs::path shared = icon_folder(
      runtime, "Shared",
      {{".orivane-tray-owner", dead_marker}, {"icon-2.png", "x"}, {"notes.txt", "mine"}});
  const fs::path other_name = runtime / "orivane-trays";
  fs::create_directory(other_name);
  write_text(other_name / ".orivane-tray-owner", dead_marker);

  shell.start();
  // The new program's own studio, not the page the killed one left in the probe.
  shell.wait_for_backend_record([](const std::vector<std::string>& record) {
    return std::count_if(record.begin(), record.end(), [](const std::string& line) {
             return line.starts_with("start");
           }) == 2;
  });
  shell.wait_for_page(
      [](const json& p) { return on_studio(p) && member(probe(p), "made").is_null(); });
  EXPECT_FALSE(fs::exists(left)) << "the folder of the killed run's icon is still there";
  EXPECT_TRUE(fs::exists(unmarked / "icon-1.png"));
  EXPECT_TRUE(fs::exists(running / "icon-1.png"));
  EXPECT_TRUE(fs::exists(shared / "notes.txt"));
  EXPECT_FALSE(fs::exists(shared / "icon-2.png"));
  EXPECT_TRUE(fs::exists(other_name / ".orivane-tray-owner"));
}

TEST(PageTray, InTheXNotificationAreaAClickReachesThePageAndTheRightButtonOpensTheMenu) {
  ShellInstall shell;  // no session bus: no watcher
  XNotificationArea area(shell);
  shell.start();
  shell.wait_for_page(on_studio);
  const json tray = run_in_page(shell, "made", kMakeTray);
  ASSERT_TRUE(tray.is_number_unsigned()) << tray.dump();
  std::string icon;
  for (int turn = 0; turn < 200 && icon.empty(); ++turn) {
    icon = area.icon_window();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(icon.empty()) << "the icon did not dock in the notification area";

  // The icon takes clicks once GTK has shown it in the area, on the program's time: the test
  // clicks again (on the icon docked last) until the page shows the click's outcome.
  const auto click_until = [&](const char* button, const std::function<bool(const json&)>& done) {
    for (int turn = 0; turn < 40; ++turn) {
      shell.run_on_display(
          {"xdotool", "mousemove", "--window", area.icon_window(), "12", "12", "click", button});
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const json page = json::parse(read_text(shell.temp().path() / "probe.json"), nullptr, false);
      if (!page.is_discarded() && done(page)) return;
    }
  };
  click_until("1", [](const json& p) { return !member(probe(p), "heard").empty(); });
  EXPECT_EQ(heard(shell, 1)[0], json({"click", {{"tray", tray}}}));

  click_until("3", [](const json& p) { return !member(p, "open_menu_items").empty(); });
  const json page =
      shell.wait_for_page([](const json& p) { return member(p, "open_menu_items").size() == 3; });
  EXPECT_EQ(member(page, "open_menu_items"), json({"Show studio", "Save_As draft", "Quit"}));

  // Closed while its menu is open: the icon and its menu go.
  EXPECT_EQ(run_in_page(shell, "closed", "await orivane.resource.close(window.orivaneProbe.tray);"),
            json(nullptr));
  shell.wait_for_page([](const json& p) {
    return member(p, "native_tray_icons") == 0 && member(p, "open_menu_items") == json::array();
  });
}

// On a session bus where no watcher runs, the icon is GTK's status icon in the X notification
// area: made, answered with an id, and freed, without a D-Bus error reaching the page. (Without
// any session bus, the test of the X notification area above.)
TEST(PageTray, WithoutAWatcherTheIconFallsBackToGtksStatusIcon) {
  PrivateSessionBus bus;
  ShellInstall shell({.environment = {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}});
  XNotificationArea area(shell);
  shell.start();
  shell.wait_for_page(on_studio);
  const json tray = run_in_page(shell, "made", kMakeTray);
  EXPECT_TRUE(tray.is_number_unsigned()) << tray.dump();
  shell.wait_for_page([](const json& p) { return member(p, "native_tray_icons") == 1; });
  // The library turns to the fallback a moment after it finds no watcher.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(run_in_page(shell, "tooltip",
                        "await orivane.tray.setTooltip(window.orivaneProbe.tray, 'Later');"),
            json(nullptr));
  EXPECT_EQ(run_in_page(shell, "closed", "await orivane.resource.close(window.orivaneProbe.tray);"),
            json(nullptr));
  shell.wait_for_page([](const json& p) { return member(p, "native_tray_icons") == 0; });
  // GDK's own complaint as the status icon leaves the test's small notification area (it comes
  // as well in the test above, where no session bus runs) is no D-Bus error.
  for (const std::string& line : read_lines(shell.temp().path() / "shell.log"))
    if (line.find("gdk_window_thaw_toplevel_updates") == std::string::npos)
      EXPECT_EQ(line.find("CRITICAL"), std::string::npos) << line;
}

// With neither a watcher on the session bus nor an X notification area, nothing would show an
// icon: the page is told so, and holds no icon.
TEST(PageTray, WithNoNotificationAreaATrayIconIsRefused) {
  PrivateSessionBus bus;
  ShellInstall shell({.environment = {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}});
  shell.start();
  shell.wait_for_page(on_studio);
  const json refused = run_in_page(shell, "refused", kMakeTray);
  EXPECT_EQ(refused,
            json({{"rejection", "this desktop has no notification area to put a tray icon in"}}));
  EXPECT_EQ(member(shell.wait_for_page([](const json& p) { return p.contains("native_tray_icons"); }),
                   "native_tray_icons"),
            0);
}

}  // namespace
}  // namespace orivane::testing
