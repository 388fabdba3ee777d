// Taking up a cut-off installer download against downloading it whole: the same 64 MB signed file
// from the same local HTTPS server (tests/helpers/update_server.py), paced like a line of 32 MiB/s
// (on the loopback the bytes cost next to nothing, and the figure would say nothing of what a
// resume saves), each time through the updater's download with its signature check; the resumed
// download has half of the file kept and fetches the other half.
// With --figures every sample is also printed as a FIGURE line for bench/run.
// Run: build/bench/updates_resume_bench [--figures]  (needs python3, openssl and minisign on PATH)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base64.h"
#include "platform/files.h"
#include "updates/updater.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kFileBytes = 64 * 1000 * 1000;
constexpr int kRounds = 5;

pid_t spawn(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (auto& item : argv) pointers.push_back(item.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed =
      posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

int run(std::vector<std::string> argv) {
  const pid_t pid = spawn(std::move(argv));
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This process's processor time (user and system) in milliseconds.
double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void figure(const char* name, const char* unit, const char* reference,
            const std::vector<double>& ours, const std::vector<double>& theirs) {
  std::printf("FIGURE\t%s\t%s\t%s\t", name, unit, reference);
  for (std::size_t i = 0; i < ours.size(); ++i) std::printf("%s%.6g", i ? "," : "", ours[i]);
  std::printf("\t");
  for (std::size_t i = 0; i < theirs.size(); ++i) std::printf("%s%.6g", i ? "," : "", theirs[i]);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orivane;
  const bool print_figures = argc > 1 && std::string(argv[1]) == "--figures";
  char pattern[] = "/tmp/orivane-resume-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path dir = pattern;
  std::filesystem::create_directories(dir / "server/www");
  const auto file = dir / "server/www/installer";
  {
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream out(file, std::ios::binary);
    for (size_t written = 0; written < kFileBytes; written += block.size())
      out.write(block.data(),
                static_cast<std::streamsize>(std::min(block.size(), kFileBytes - written)));
  }
  const auto pub = dir / "bench.pub";
  const auto key = dir / "bench.key";
  const auto sig = dir / "installer.minisig";
  if (run({"minisign", "-G", "-W", "-p", pub, "-s", key}) != 0 ||
      run({"minisign", "-S", "-s", key, "-m", file, "-x", sig, "-t", "version:0.2.7"}) != 0)
    return 1;

  const pid_t server = spawn(
      {"python3", ORIVANE_SOURCE_DIR "/tests/helpers/update_server.py", (dir / "server").string()});
  if (server < 0) return 1;
  for (int turn = 0; turn < 600 && !std::filesystem::exists(dir / "server/port"); ++turn)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string origin = "https://127.0.0.1:" + *platform::read_file(dir / "server/port");

  const std::string public_key = platform::encode_base64(*platform::read_file(pub));
  updates::UpdaterConfig config;
  config.endpoint = origin + "/latest.json";
  config.pubkey_base64 = public_key;
  config.current_version = "0.2.6";
  auto updater = updates::Updater::create(config);
  if (!updater) return 1;
  auto http =
      platform::make_http_client(updates::updater_http_options("0.2.6", dir / "server/ca.pem"));
  const updates::RequestBounds bounds;
  const auto release = [&](const std::string& path) {
    return updates::Release{"0.2.7", origin + path,
                            platform::encode_base64(*platform::read_file(sig))};
  };

  const auto kept_in = [](const std::filesystem::path& folder) {
    updates::DownloadOptions options;
    options.folder = folder;
    return options;
  };
  std::vector<double> full_ms, resume_ms;
  bool all_good = true;
  for (int round = 0; round < kRounds; ++round) {
    const auto full_folder = dir / ("full-" + std::to_string(round));
    const auto resume_folder = dir / ("resume-" + std::to_string(round));
    std::filesystem::create_directories(full_folder);
    std::filesystem::create_directories(resume_folder);

    double cpu = cpu_ms();
    auto start = Clock::now();
    auto whole =
        updater->download(*http, release("/serve/paced,r" + std::to_string(round) + "/installer"),
                          bounds.download, kept_in(full_folder));
    full_ms.push_back(ms_since(start));
    const double whole_cpu = cpu_ms() - cpu;

    // The first answer stops half way and leaves half of the file kept; the next asks for the rest.
    const auto cut = release("/serve/paced,cut,c" + std::to_string(round) + "/installer");
    const bool was_cut = !updater->download(*http, cut, bounds.download, kept_in(resume_folder));
    cpu = cpu_ms();
    start = Clock::now();
    auto resumed = updater->download(*http, cut, bounds.download, kept_in(resume_folder));
    resume_ms.push_back(ms_since(start));
    const double resume_cpu = cpu_ms() - cpu;

    all_good = all_good && whole && resumed && was_cut && whole->size() == kFileBytes &&
               resumed->size() == kFileBytes;
    std::printf("round %d: whole %.1f ms (this process's CPU %.1f ms), rest after a cut %.1f ms "
                "(CPU %.1f ms)%s\n",
                round, full_ms.back(), whole_cpu, resume_ms.back(), resume_cpu,
                all_good ? "" : " (FAILED)");
  }
  const std::string sent = *platform::read_file(dir / "server/sent.log");
  std::printf("%s", sent.c_str());

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::filesystem::remove_all(dir);
  if (!all_good) return 1;
  if (print_figures)
    figure("resume half of a 64 MB installer download", "ms", "the whole download, same file",
           resume_ms, full_ms);
  return 0;
}
