// The folder of the Linux instance guard, exposed for its tests.
#pragma once

#include <string_view>

#include "platform/instance_guard.h"

namespace orivane::platform {

// The folder that holds the lock ("<identifier>.lock") and the socket ("<identifier>.sock"): the
// place's private folder as it is, else "<fallback parent>/<identifier>" (the user's cache
// folder, made when missing), created 0700 and refused when it is a link, belongs to someone else
// or is open to other users. Thread: any.
Result<Path> prepare_instance_dir(const InstancePlace& place, std::string_view identifier);

}  // namespace orivane::platform
