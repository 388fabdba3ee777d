// The folder of the Linux instance guard, exposed for its tests.
#pragma once

#include <functional>
#include <string_view>

#include "platform/instance_guard.h"

namespace orivane::platform {

// Reads one environment variable: its value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Where a copy started in an environment meets the others: the session's runtime folder
// (XDG_RUNTIME_DIR) when it is an absolute path; the fallback's parent is the user's cache folder
// (XDG_CACHE_HOME when an absolute path, else <HOME>/.cache, else <account_home>/.cache). A
// relative value is ignored, as the base-directory rules say. Thread: any.
InstancePlace instance_place_from(const EnvironmentLookup& variable, const Path& account_home);

// Whether `dir` is a folder (not a link) of this user that no one else may write into.
// Thread: any.
bool is_users_private_folder(const Path& dir);

// The folder that holds the lock ("<identifier>.lock") and the socket ("<identifier>.sock"): the
// place's private folder when it is one of this user's that others cannot write into
// (is_users_private_folder), else "<fallback parent>/<identifier>" (the user's cache folder, made
// when missing), created 0700 and refused when it is a link, belongs to someone else or is open to
// other users. The Linux installer finds a running copy's lock by this same rule
// (packaging/linux/installer.sh). Thread: any.
Result<Path> prepare_instance_dir(const InstancePlace& place, std::string_view identifier);

}  // namespace orivane::platform
