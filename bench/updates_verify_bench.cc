// Verifying a 100 MB signed installer: this program's minisign check against `minisign -V` on the
// same file, and the process's peak memory while the installer is held in memory.
// Each is repeated; with --figures every sample is also printed as a FIGURE line for bench/run.
// Run: build/bench/updates_verify_bench [--figures]  (needs the minisign tool on PATH)
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "updates/minisign.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kFileBytes = 100 * 1000 * 1000;

// Runs a program and answers its exit status and peak resident memory in KiB.
std::pair<int, long> run(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (auto& item : argv) pointers.push_back(item.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0)
    return {-1, 0};
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr int kRepeats = 5;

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
  std::vector<double> minisign_samples, our_samples, held_growth, installer_sizes;
  char pattern[] = "/tmp/orivane-verify-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path dir = pattern;
  const auto file = dir / "installer.bin";
  const auto pub = dir / "bench.pub";
  const auto key = dir / "bench.key";
  {
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream out(file, std::ios::binary);
    for (size_t written = 0; written < kFileBytes; written += block.size())
      out.write(block.data(),
                static_cast<std::streamsize>(std::min(block.size(), kFileBytes - written)));
  }
  if (run({"minisign", "-G", "-W", "-p", pub, "-s", key}).first != 0) return 1;

  std::printf("file: %zu bytes\n", kFileBytes);
  // minisign first, while this process is still small: a spawned child starts out sharing this
  // process's memory, which would blur its peak.
  double minisign_ms[2] = {};
  for (int legacy = 0; legacy < 2; ++legacy) {
    const auto sig = dir / (legacy ? "legacy.minisig" : "prehashed.minisig");
    std::vector<std::string> sign = {"minisign", "-S", "-s", key,  "-m",
                                     file,       "-x", sig,  "-t", "version:0.2.7"};
    if (legacy) sign.push_back("-l");
    if (run(sign).first != 0) return 1;
    int status = 0;
    long rss = 0;
    for (int repeat = 0; repeat < (legacy ? 1 : kRepeats); ++repeat) {
      const auto start = Clock::now();
      std::tie(status, rss) = run({"minisign", "-V", "-q", "-p", pub, "-m", file, "-x", sig});
      minisign_ms[legacy] = ms_since(start);
      if (!legacy) minisign_samples.push_back(minisign_ms[legacy]);
    }
    std::printf("minisign -V, %s: %.1f ms, exit %d, peak RSS %ld KiB\n",
                legacy ? "legacy Ed" : "prehashed ED", minisign_ms[legacy], status, rss);
  }

  std::printf("VmHWM before loading: %ld KiB\n", status_kib("VmHWM:"));
  auto bytes = platform::read_file(file);
  if (!bytes) return 1;
  std::printf("VmHWM with the file held: %ld KiB\n", status_kib("VmHWM:"));
  auto public_key = updates::parse_minisign_public_key(*platform::read_file(pub));
  if (!public_key) return 1;
  for (int legacy = 0; legacy < 2; ++legacy) {
    const auto sig = dir / (legacy ? "legacy.minisig" : "prehashed.minisig");
    auto signature = updates::parse_minisign_signature(*platform::read_file(sig));
    if (!signature) return 1;
    double ours = 0;
    Result<void> verified;
    for (int repeat = 0; repeat < (legacy ? 1 : kRepeats); ++repeat) {
      const auto start = Clock::now();
      verified = updates::verify_minisign(*public_key, *signature, *bytes);
      ours = ms_since(start);
      if (!legacy) our_samples.push_back(ours);
    }
    std::printf("ours, %s: %.1f ms, %s (minisign -V: %.1f ms)\n",
                legacy ? "legacy Ed" : "prehashed ED", ours,
                verified ? "valid" : ("refused: " + verified.error().message).c_str(),
                minisign_ms[legacy]);
    std::printf("VmHWM after it, file held: %ld KiB\n", status_kib("VmHWM:"));
  }
  std::string().swap(*bytes);  // give the file's memory back before the peak is measured

  // The peak while one update is held and checked, over the size of the installer: 1.0 means it
  // is held exactly once. VmHWM restarts from the current size at each repeat.
  auto public_key_again = updates::parse_minisign_public_key(*platform::read_file(pub));
  auto signature = updates::parse_minisign_signature(*platform::read_file(dir / "prehashed.minisig"));
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS:");
    {
      auto held = platform::read_file(file);
      if (!held || !updates::verify_minisign(*public_key_again, *signature, *held)) return 1;
    }
    held_growth.push_back(static_cast<double>(status_kib("VmHWM:") - before) / 1024);
    installer_sizes.push_back(static_cast<double>(kFileBytes) / (1024 * 1024));
  }
  std::printf("peak growth while an update is held and checked: %.1f MiB (installer %.1f MiB)\n",
              held_growth[0], installer_sizes[0]);
  if (print_figures) {
    figure("signature check of a 100 MB installer", "ms", "minisign -V", our_samples,
           minisign_samples);
    figure("peak memory growth while an update is held", "MiB", "the installer's size",
           held_growth, installer_sizes);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
