// Figures for backend supervision:
//   (a) readiness line written -> launch_backend returns (target <= 1 ms, median);
//   (b) backend exit after stdin closes -> stop_backend returns (target <= 5 ms, median);
//   (c) output reader throughput on 200 MB of lines vs `cat` from a pipe into a file (>= 1x,
//       medians of five rounds), and the processor time each spends per MB.
// (a) and (b) have references measured in the same run: the same fake backend watched by the
// least a supervisor can do, a blocking read() on its stdout pipe and a blocking waitpid().
// With --figures every sample is also printed as a FIGURE line for bench/run.
//   backend_bench [launches] [--figures]
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "backend/output_reader.h"
#include "platform/append_file.h"
#include "platform/process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using orivane::backend::Backend;

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "orivane-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

double nanos_since_stamp(const fs::path& stamp_file, Clock::time_point now) {
  // steady_clock and Python's time.monotonic_ns() both read CLOCK_MONOTONIC.
  while (read_text(stamp_file).empty()) std::this_thread::sleep_for(1ms);
  const long long stamp = std::stoll(read_text(stamp_file));
  return static_cast<double>(now.time_since_epoch().count() - stamp);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool print_figures = false;

void figure(const char* name, const char* unit, const char* reference,
            const std::vector<double>& ours, const std::vector<double>& theirs) {
  if (!print_figures) return;
  std::printf("FIGURE\t%s\t%s\t%s\t", name, unit, reference);
  for (std::size_t i = 0; i < ours.size(); ++i) std::printf("%s%.6g", i ? "," : "", ours[i]);
  std::printf("\t");
  for (std::size_t i = 0; i < theirs.size(); ++i) std::printf("%s%.6g", i ? "," : "", theirs[i]);
  std::printf("\n");
}

extern "C" char** environ;

// The reference supervisor: the stamping backend on two plain pipes, its readiness line taken by
// one blocking read() and its end by one blocking waitpid(). Adds one (ready, stop) pair in ms.
void floor_round(const fs::path& dir, std::vector<double>& ready_ms, std::vector<double>& stop_ms) {
  fs::create_directories(dir);
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  const std::string helper =
      (fs::path(ORIVANE_SOURCE_DIR) / "tests/helpers/backend_stamps.py").string();
  const std::string log_dir = "TLX_LOG_DIR=" + dir.string();
  char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
  char* envp[] = {const_cast<char*>(log_dir.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
                  nullptr};
  pid_t pid;
  if (::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, envp) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  char line[64];
  if (::read(from_child[0], line, sizeof line) <= 0) std::abort();
  ready_ms.push_back(nanos_since_stamp(dir / "ready_stamp", Clock::now()) / 1e6);
  ::close(to_child[1]);
  ::waitpid(pid, nullptr, 0);
  const auto reaped = Clock::now();
  stop_ms.push_back(nanos_since_stamp(dir / "exit_stamp", reaped) / 1e6);
  ::close(from_child[0]);
}

void launch_and_stop_figures(const fs::path& root, int rounds) {
  std::vector<double> ready_ms, stop_ms, floor_ready_ms, floor_stop_ms;
  for (int i = 0; i < rounds; ++i) {
    floor_round(root / ("floor" + std::to_string(i)), floor_ready_ms, floor_stop_ms);
    const fs::path dir = root / ("launch" + std::to_string(i));
    fs::create_directories(dir / "install/backend");
    fs::create_directories(dir / "install/ui");
    fs::copy_file(fs::path(ORIVANE_SOURCE_DIR) / "tests/helpers/backend_stamps.py",
                  dir / "install/backend/run_server");
    orivane::backend::LaunchContext context;
    context.resource_dir = dir / "install";
    context.user_folders.profile = dir / "home";
    context.user_folders.documents = dir / "home/Documents";
    context.user_folders.app_data_root = dir / "home/share";
    context.identifier = "com.orivane.app";
    context.version = "0.2.6";
    const fs::path logs = dir / "home/share/com.orivane.app/logs";

    Backend backend;
    const auto url = orivane::backend::launch_backend(context, backend);
    const auto launched = Clock::now();
    if (!url) {
      std::fprintf(stderr, "launch failed: %s\n", url.error().message.c_str());
      std::exit(1);
    }
    ready_ms.push_back(nanos_since_stamp(logs / "ready_stamp", launched) / 1e6);

    orivane::backend::stop_backend(backend);
    const auto stopped = Clock::now();
    stop_ms.push_back(nanos_since_stamp(logs / "exit_stamp", stopped) / 1e6);
  }
  std::printf(
      "(a) readiness line -> launch_backend returns: median %.3f ms over %d launches "
      "(target <= 1 ms)\n",
      median(ready_ms), rounds);
  std::printf(
      "(b) backend exit -> stop_backend returns:     median %.3f ms over %d stops "
      "(target <= 5 ms; includes the backend's own exit after its stamp)\n",
      median(stop_ms), rounds);
  std::printf("    references: read() of the line %.3f ms, waitpid() after the exit %.3f ms\n",
              median(floor_ready_ms), median(floor_stop_ms));
  figure("readiness line to launch_backend return", "ms", "blocking read() of the line",
         ready_ms, floor_ready_ms);
  figure("backend exit to stop_backend return", "ms", "blocking waitpid()", stop_ms,
         floor_stop_ms);
}

// A program that writes the data file to its stdout, started like a backend.
fs::path write_producer(const fs::path& dir, const fs::path& data) {
  const fs::path script = dir / "producer.sh";
  std::ofstream(script) << "#!/bin/sh\nexec cat '" << data.string() << "'\n";
  fs::permissions(script, fs::perms(0755));
  return script;
}

// What one copy of the lines into a log costs: the time it took and the processor time of the
// copying side alone (user and system), in seconds.
struct CopyCost {
  double seconds = 0;
  double cpu_seconds = 0;
};

double cpu_seconds_of(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

CopyCost reader_cost(const fs::path& producer, const fs::path& out) {
  fs::remove(out);
  const auto start = Clock::now();
  orivane::platform::SpawnOptions options;
  options.program = producer;
  options.working_dir = producer.parent_path();
  auto child = orivane::platform::spawn_child(options);
  if (!child) std::abort();
  auto file = orivane::platform::AppendFile::open(out);
  if (!file) std::abort();
  rusage before{}, after{};
  ::getrusage(RUSAGE_THREAD, &before);
  orivane::backend::read_backend_output(
      std::move(child->stdout_stream), std::make_shared<orivane::backend::ReadinessChannel>(),
      std::make_shared<orivane::backend::BackendLogWriter>(std::move(*file)));
  ::getrusage(RUSAGE_THREAD, &after);
  child->process->wait();
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          cpu_seconds_of(after) - cpu_seconds_of(before)};
}

// `producer | cat >> out`, with cat's own processor time.
CopyCost cat_cost(const fs::path& producer, const fs::path& out) {
  fs::remove(out);
  const auto start = Clock::now();
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) std::abort();
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (out_fd < 0) std::abort();
  auto spawn = [](const char* program, int in_fd, int out_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program, &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  };
  const pid_t writer = spawn(producer.c_str(), -1, pipe_ends[1]);
  const pid_t cat = spawn("cat", pipe_ends[0], out_fd);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  ::close(out_fd);
  int status = 0;
  rusage usage{};
  if (::wait4(cat, &status, 0, &usage) != cat || status != 0) std::abort();
  if (::waitpid(writer, &status, 0) != writer) std::abort();
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds_of(usage)};
}

void throughput_figures(const fs::path& root) {
  const fs::path data = root / "lines.txt";
  constexpr std::size_t kTotal = 200u * 1000 * 1000;
  {
    std::ofstream out(data, std::ios::binary);
    std::size_t written = 0;
    for (std::size_t n = 0; written < kTotal; ++n) {
      std::string line = "2024-05-01 12:00:00,123 INFO studio.server request " + std::to_string(n) +
                         " GET /api/stories/" + std::to_string(n % 977) + " 200 in 3 ms\n";
      if (n % 50 == 0) line = "\n";
      out << line;
      written += line.size();
    }
  }
  const fs::path producer = write_producer(root, data);
  const fs::path out = root / "out.log";
  const double megabytes = static_cast<double>(fs::file_size(data)) / 1e6;
  std::vector<double> reader_rates, cat_rates, reader_cpu, cat_cpu;
  // Five rounds, each the reference then the reader: on a shared machine a median of three moves
  // with any one slow round.
  for (int round = 0; round < 5; ++round) {
    const CopyCost cat = cat_cost(producer, out);
    const CopyCost reader = reader_cost(producer, out);
    cat_rates.push_back(megabytes / cat.seconds);
    reader_rates.push_back(megabytes / reader.seconds);
    cat_cpu.push_back(cat.cpu_seconds * 1e3 / megabytes);
    reader_cpu.push_back(reader.cpu_seconds * 1e3 / megabytes);
  }
  std::printf(
      "(c) output reader: %.0f MB/s, cat: %.0f MB/s, ratio %.2fx (target >= 1x; medians of 5, "
      "%.0f MB)\n",
      median(reader_rates), median(cat_rates), median(reader_rates) / median(cat_rates),
      megabytes);
  std::printf("    processor time per MB: output reader %.3f ms, cat %.3f ms (user and system)\n",
              median(reader_cpu), median(cat_cpu));
  figure("backend-log throughput", "MB/s", "cat from a pipe into a file", reader_rates,
         cat_rates);
  figure("backend-log processor time per MB", "ms", "cat from a pipe into a file", reader_cpu,
         cat_cpu);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 31;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--figures") print_figures = true;
    else rounds = std::atoi(argv[i]);
  }
  const fs::path root = make_temp_dir();
  // 0 launches: the throughput alone.
  if (rounds > 0) launch_and_stop_figures(root, rounds);
  throughput_figures(root);
  fs::remove_all(root);
}
