#include "platform/ui/gtk/link_filter_gtk.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/ui/gtk/gobject_ptr_gtk.h"

namespace orivane::platform::ui {
namespace {

// The code of WEBKIT_POLICY_ERROR that a load stopped by a content filter fails with; the public
// enumeration does not name it.
constexpr int kBlockedByContentFilter = 104;

// What the filter's installation needs once it finishes, the window itself having perhaps gone.
struct FilterInstall {
  GObjectPtr<WebKitUserContentFilterStore> store;
  std::string identifier;
  std::string rules;
  GWeakRef content;
  std::function<void()> settled;
};

// Compiled filters are kept under a name that changes with the rules (FNV-1a of their text), so
// a later run loads the compiled form instead of compiling again, and changed rules are never
// served from an old compilation.
std::string filter_identifier(std::string_view rules) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : rules) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  g_snprintf(text, sizeof text, "%016" G_GINT64_MODIFIER "x", static_cast<guint64>(hash));
  return std::string("link-policy-") + text;
}

// Adds the filter to the content (when both exist), then reports that it is done.
void finish_filter_install(std::unique_ptr<FilterInstall> install,
                           WebKitUserContentFilter* filter) {
  GObjectPtr<WebKitUserContentManager> content(
      static_cast<WebKitUserContentManager*>(g_weak_ref_get(&install->content)));
  g_weak_ref_clear(&install->content);
  if (content && filter != nullptr) webkit_user_content_manager_add_filter(content.get(), filter);
  if (filter != nullptr) webkit_user_content_filter_unref(filter);
  if (content) install->settled();
}

void filter_compiled(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FilterInstall> install(static_cast<FilterInstall*>(data));
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  // Without the filter the main-frame response check still keeps outside pages out of the
  // window, only later; the studio must show either way.
  if (error != nullptr) {
    g_warning("the link policy's content filter could not be compiled: %s", error->message);
    g_error_free(error);
  }
  finish_filter_install(std::move(install), filter);
}

void filter_loaded(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FilterInstall> install(static_cast<FilterInstall*>(data));
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_load_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (filter != nullptr) {
    finish_filter_install(std::move(install), filter);
    return;
  }
  g_clear_error(&error);  // not compiled yet (first run, or new rules)
  GBytes* source = g_bytes_new(install->rules.data(), install->rules.size());
  FilterInstall* pending = install.release();
  webkit_user_content_filter_store_save(pending->store.get(), pending->identifier.c_str(), source,
                                        nullptr, &filter_compiled, pending);
  g_bytes_unref(source);
}

// A host as a regular expression of the content-blocker language: letters, digits and '-' as
// they are, '.' escaped; nullopt for a host of any other character.
std::optional<std::string> host_expression(std::string_view host) {
  if (host.empty()) return std::nullopt;
  std::string out;
  for (char c : host) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
      out += c;
    else if (c == '.')
      out += "\\.";
    else
      return std::nullopt;
  }
  return out;
}

}  // namespace

std::string top_frame_filter_rules(const std::vector<std::string>& hosts) {
  // The order of the keys means nothing to the webview; the program's one kind of JSON object
  // keeps them sorted.
  auto rule = [&](std::string url_filter, const char* action) {
    const nlohmann::json trigger = {{"url-filter", std::move(url_filter)},
                                    {"resource-type", {"document"}},
                                    {"load-context", {"top-frame"}}};
    return nlohmann::json{{"trigger", trigger}, {"action", {{"type", action}}}};
  };
  nlohmann::json rules = nlohmann::json::array();
  rules.push_back(rule("^https?://", "block"));
  // The rule language has no alternation, hence one exemption per host. User information holds
  // no slash, backslash, '?', '#' or '@' (each of them ends it, or it was no user information),
  // and after the host only a port may come before the path.
  for (const std::string& host : hosts) {
    auto expression = host_expression(host);
    if (!expression) continue;
    rules.push_back(rule(R"(^https?://([^/\\?#@]*@)?)" + *expression + R"((:[0-9]+)?[/\\?#])",
                         "ignore-previous-rules"));
  }
  return rules.dump();
}

void install_link_filter(WebKitUserContentManager* content, const Path& store_dir,
                         std::string rules, std::function<void()> settled) {
  auto* install = new FilterInstall{GObjectPtr<WebKitUserContentFilterStore>(
                                        webkit_user_content_filter_store_new(store_dir.c_str())),
                                    "",
                                    std::move(rules),
                                    {},
                                    std::move(settled)};
  install->identifier = filter_identifier(install->rules);
  g_weak_ref_init(&install->content, content);
  webkit_user_content_filter_store_load(install->store.get(), install->identifier.c_str(), nullptr,
                                        &filter_loaded, install);
}

bool blocked_by_link_filter(const GError* error) {
  return g_error_matches(error, WEBKIT_POLICY_ERROR, kBlockedByContentFilter);
}

}  // namespace orivane::platform::ui
