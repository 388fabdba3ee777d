#include <glib-unix.h>
#include <glib.h>

#include "platform/fd_watch_posix.h"

namespace orivane::platform {
namespace {

class SourceWatch final : public ExitWatch {
 public:
  explicit SourceWatch(std::function<void()> readable) : readable_(std::move(readable)) {}

  ~SourceWatch() override {
    if (source_ == nullptr) return;
    // Destroyed from the main thread, or from another while the callback is not running: after
    // this the source never dispatches again.
    g_source_destroy(source_);
    g_source_unref(source_);
  }

  void attach(int fd) {
    source_ = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_priority(source_, G_PRIORITY_HIGH);
    g_source_set_callback(source_, G_SOURCE_FUNC(&SourceWatch::dispatch), this,
                          nullptr);
    g_source_attach(source_, nullptr);
  }

 private:
  static gboolean dispatch(gint, GIOCondition, gpointer data) {
    static_cast<SourceWatch*>(data)->readable_();
    return G_SOURCE_REMOVE;
  }

  std::function<void()> readable_;
  GSource* source_ = nullptr;
};

}  // namespace

std::unique_ptr<ExitWatch> watch_readable_once(int fd, std::function<void()> readable) {
  auto watch = std::make_unique<SourceWatch>(std::move(readable));
  watch->attach(fd);
  return watch;
}

}  // namespace orivane::platform
