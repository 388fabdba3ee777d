#include "backend/backend.h"

#include <array>
#include <system_error>
#include <thread>
#include <utility>

#include "backend/backend_log.h"
#include "backend/launch_environment.h"
#include "backend/messages.h"
#include "backend/output_reader.h"
#include "backend/readiness_line.h"
#include "backend/readiness_wait.h"
#include "platform/append_file.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/random.h"
#include "stories/messages.h"
#include "stories/resolve_folder.h"

namespace orivane::backend {
namespace {

constexpr std::size_t kTokenBytes = 32;

}  // namespace

Result<StartedBackend> launch_backend(const LaunchContext& context, Backend& backend) {
  return launch_backend(context, backend, LaunchOptions{});
}

Result<StartedBackend> launch_backend(const LaunchContext& context, Backend& backend,
                                      const LaunchOptions& options) {
  const platform::Path& resource_dir = context.resource_dir;
  const auto backend_dir = find_resource_dir(resource_dir, "backend", "resources/backend");
  if (!backend_dir) return Error{backend_files_missing_message(resource_dir)};
  const auto ui_dir = find_resource_dir(resource_dir, "ui", "resources/ui");
  if (!ui_dir) return Error{ui_files_missing_message()};
  const auto ffmpeg_dir = find_resource_dir(resource_dir, "ffmpeg", "resources/ffmpeg");

  const platform::Path program = *backend_dir / backend_program_name();
  if (!platform::regular_file_exists(program)) return Error{program_missing_message(program)};

  auto app_data = platform::app_data_dir(context.user_folders, context.identifier);
  if (!app_data) return app_data.error();

  const platform::Path log_dir = *app_data / "logs";
  if (auto made = platform::make_directories(log_dir); !made) return made.error();
  rotate_backend_log(log_dir);
  const platform::Path log_file = log_dir / kBackendLogName;
  auto log = platform::AppendFile::open(log_file);
  if (!log) return log.error();
  auto child_stderr = log->duplicate();
  if (!child_stderr) return child_stderr.error();
  auto log_writer = std::make_shared<BackendLogWriter>(std::move(*log));

  auto data_dir = stories::resolve_data_dir(*app_data, context.user_folders);
  if (!data_dir) return data_dir.error();
  if (!stories::stories_folder_usable(*data_dir)) {
    return Error{stories::missing_folder_message(*data_dir)};
  }

  // Without a token the backend would serve the studio to any local program: no launch then.
  std::array<std::uint8_t, kTokenBytes> token_bytes{};
  const auto filled =
      options.random ? options.random(token_bytes) : platform::fill_random(token_bytes);
  if (!filled) return Error{token_failed_message(filled.error().message)};
  const std::string token = hex_text(token_bytes);

  platform::SpawnOptions spawn_options;
  spawn_options.program = program;
  spawn_options.working_dir = *backend_dir;
  spawn_options.extra_environment = backend_environment({
      .token = token,
      .version = context.version,
      .ui_dir = *ui_dir,
      .data_dir = *data_dir,
      .port_file = *app_data / "port.txt",
      .ffmpeg_dir = ffmpeg_dir,
      .log_dir = log_dir,
  });
  spawn_options.base_environment = options.base_environment;
  spawn_options.orphan_grace = options.orphan_grace;
  spawn_options.stderr_file = &*child_stderr;
  auto spawned =
      options.spawn ? options.spawn(spawn_options) : platform::spawn_child(spawn_options);
  // The child holds its own copy of the log as stderr now.
  *child_stderr = platform::AppendFile();
  if (!spawned) return Error{start_failed_message(program, spawned.error().message)};

  auto channel = std::make_shared<ReadinessChannel>();
  try {
    std::thread(read_backend_output, std::move(spawned->stdout_stream), channel, log_writer)
        .detach();
  } catch (const std::system_error& error) {
    // Without a reader the backend's output pipe would fill and block it: end it now.
    spawned->process->kill();
    spawned->process->wait();
    return Error{start_failed_message(program, platform::os_error_text(error.code()))};
  }
  log_writer.reset();
  backend.store(std::move(spawned->process), channel, log_file);

  auto port =
      wait_for_readiness(*channel, backend, log_file, options.readiness_deadline, options.clock);
  channel->close_receiver();
  if (!port) return port.error();
  return StartedBackend{*port, studio_url(*port, context.version, token)};
}

void stop_backend(Backend& backend, std::span<const platform::StopStep> steps) {
  Backend::Record record = backend.take_record();
  if (!record.child) return;
  (void)platform::stop_child(*record.child, steps);
  // What the backend said on its way out may still be in the pipe or the reader's hands, and the
  // shell's process often ends right after this call: let the reader log it first.
  if (record.output) (void)record.output->wait_for_sender_closed(kOutputDrainAfterStop);
  // Destroying the record closes its handles.
}

}  // namespace orivane::backend

namespace orivane::backend {

std::optional<EndedBackend> collect_ended_backend(Backend& backend) {
  auto taken = backend.take_if_ended();
  if (!taken) return std::nullopt;
  auto& [record, exit_code] = *taken;
  record.child->end_group();
  if (record.output) (void)record.output->wait_for_sender_closed(kOutputDrainAfterStop);
  EndedBackend ended{exit_code, {}};
  if (!record.log_file.empty()) {
    // The shell's own line, after every line of the backend's: the end is the last thing logged.
    (void)platform::append_to_file(record.log_file,
                                   "orivane: " + ended_after_start_note(exit_code) + "\n");
    ended.log_tail = backend_log_tail(record.log_file);
  }
  return ended;
}

}  // namespace orivane::backend
