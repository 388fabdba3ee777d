// The children that a restart in place hands to the new program. On Linux the restart replaces the
// process image and keeps the process, and with it every child of the program before: the web
// view's own processes, which end once their connection to the old program is gone. The new
// program never started them and would leave them as zombies; it reaps each of them, by its id
// alone (never another child's end, which belongs to whoever waits for it), from GLib's loop.
#include <dirent.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/restart.h"

namespace orivane::platform {
namespace {

// The parent of process `pid` (field 4 of /proc/<pid>/stat); -1 when it cannot be read.
pid_t parent_of(const std::string& pid) {
  gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(("/proc/" + pid + "/stat").c_str(), &text, &length, nullptr))
    return -1;
  const std::string stat(text, length);
  g_free(text);
  // The name in parentheses may hold anything; the fields after the last ')' do not.
  const auto name_end = stat.rfind(')');
  int parent = -1;
  if (name_end == std::string::npos ||
      std::sscanf(stat.c_str() + name_end + 1, " %*s %d", &parent) != 1)
    return -1;
  return parent;
}

}  // namespace

void reap_children_of_earlier_image() {
  const pid_t self = ::getpid();
  std::vector<pid_t> children;
  if (DIR* processes = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(processes)) {
      const std::string name = entry->d_name;
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (parent_of(name) == self) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    ::closedir(processes);
  }
  for (pid_t child : children) {
    // GLib waits for this one id (at once, when it has already ended) and then drops the watch.
    g_child_watch_add(child, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); },
                      nullptr);
  }
}

}  // namespace orivane::platform
