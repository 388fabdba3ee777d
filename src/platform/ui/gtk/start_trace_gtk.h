// Marks each step of the window's way from the status page to the studio on standard error, with
// the monotonic clock that the start-up benchmark reads too, in a build configured with
// ORIVANE_START_TRACE=ON; in every other build the marks compile to nothing.
#pragma once

#ifdef ORIVANE_START_TRACE
#include <glib.h>

#include <cstdio>
#endif

namespace orivane::platform::ui {

#ifdef ORIVANE_START_TRACE
inline void mark_start_step(const char* step, const char* detail = "") {
  std::fprintf(stderr, "orivane-start %lld %s %s\n",
               static_cast<long long>(g_get_monotonic_time()), step, detail);
  std::fflush(stderr);
}
#else
inline void mark_start_step(const char*, const char* = "") {}
#endif

}  // namespace orivane::platform::ui
