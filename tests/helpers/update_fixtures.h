// Real parts for the update tests: key pairs and signatures made by the minisign tool, and the
// scripted HTTPS server of update_server.py. Header-only; include from a test file.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base64.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orivane::testing {

// Starts `argv` (looked up in PATH) with HOME pointed at `home`, so that no tool ever reads or
// writes the real home folder. Returns the child's pid, or -1.
inline pid_t spawn_program(const std::vector<std::string>& argv,
                           const std::filesystem::path& home) {
  return spawn_process({.argv = argv,
                        .environment = environment_with({"HOME=" + home.string()}),
                        .stdin_file = "/dev/null",
                        .stdout_file = "/dev/null"});
}

// The program's exit code, or -1 when it could not start or died of a signal.
inline int run_program(const std::vector<std::string>& argv, const std::filesystem::path& home) {
  const pid_t pid = spawn_program(argv, home);
  if (pid < 0) return -1;
  const int code = wait_for_exit_code(pid);
  return code >= 128 ? -1 : code;
}

// A minisign key pair made by the real tool, without a password.
class MinisignKeys {
 public:
  MinisignKeys(const TempDir& dir, const std::string& name)
      : dir_(dir.path()), public_key_(dir_ / (name + ".pub")), secret_key_(dir_ / (name + ".key")) {
    EXPECT_EQ(
        run_program(
            {"minisign", "-G", "-W", "-p", public_key_.string(), "-s", secret_key_.string()}, dir_),
        0);
  }

  // Base64 of the .pub file: the form the updater settings hold.
  std::string public_key_base64() const { return platform::encode_base64(read_text(public_key_)); }
  std::string public_key_file_text() const { return read_text(public_key_); }

  // Signs `file` and answers the .minisig file's text. `legacy` makes the old "Ed" form over the
  // whole file instead of its BLAKE2b-512 hash.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const {
    const std::filesystem::path signature = file.string() + ".minisig";
    std::filesystem::remove(signature);
    std::vector<std::string> argv = {"minisign", "-S",           "-s", secret_key_.string(),
                                     "-m",       file.string(),  "-x", signature.string(),
                                     "-t",       trusted_comment};
    if (legacy) argv.push_back("-l");
    EXPECT_EQ(run_program(argv, dir_), 0);
    return read_text(signature);
  }

  const std::filesystem::path& public_key_path() const { return public_key_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path public_key_;
  std::filesystem::path secret_key_;
};

// update_server.py, started in its own folder; stopped when this goes away.
class UpdateServer {
 public:
  UpdateServer() {
    pid_ = spawn_program(
        {"python3", ORIVANE_SOURCE_DIR "/tests/helpers/update_server.py", dir_.path().string()},
        dir_.path());
    // Waiting for readiness, not timing anything: the certificates take a moment to make.
    for (int turn = 0; turn < 600 && !std::filesystem::exists(dir_.path() / "port"); ++turn)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port_ = read_text(dir_.path() / "port");
  }
  ~UpdateServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  bool ready() const { return !port_.empty(); }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + port_ + path; }
  // The same paths over plain http, on a port of its own.
  std::string plain_http_url(const std::string& path) const {
    return "http://127.0.0.1:" + read_text(dir_.path() / "http_port") + path;
  }
  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
  std::filesystem::path www() const { return dir_.path() / "www"; }
  std::filesystem::path put(const std::string& name, const std::string& bytes) const {
    return dir_.write("www/" + name, bytes);
  }
  // One line per request: "path<TAB>User-Agent<TAB>Accept".
  std::vector<std::string> requests() const { return lines_of("requests.log"); }
  // One line per answer of /serve/...: "path<TAB>Range or -<TAB>status<TAB>body bytes".
  std::vector<std::string> sent() const { return lines_of("sent.log"); }
  // The lines of sent() for `path`, without the path.
  std::vector<std::string> sent_for(const std::string& path) const {
    std::vector<std::string> answers;
    for (const std::string& line : sent())
      if (line.starts_with(path + "\t")) answers.push_back(line.substr(path.size() + 1));
    return answers;
  }

 private:
  std::vector<std::string> lines_of(const std::string& name) const {
    std::vector<std::string> lines;
    std::string text = read_text(dir_.path() / name);
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

  TempDir dir_;
  pid_t pid_ = -1;
  std::string port_;
};

}  // namespace orivane::testing
