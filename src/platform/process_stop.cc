#include "platform/process.h"

namespace orivane::platform {

bool stop_child(ChildProcess& child, std::span<const StopStep> steps) {
  for (const StopStep& step : steps) {
    switch (step.action) {
      case StopAction::close_stdin:
        child.close_stdin();
        break;
      case StopAction::wait:
        if (child.wait_for(step.timeout)) {
          // Its children had the same grace; what the child left behind goes with it.
          child.end_group();
          return true;
        }
        break;
      case StopAction::kill:
        child.kill();
        child.wait();
        return true;
    }
  }
  return false;
}

}  // namespace orivane::platform
