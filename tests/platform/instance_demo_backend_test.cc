// The demo backend that scripts/run starts, held to the backend contract: readiness line, the
// studio only with this launch's token, nothing outside the ui folder, exit at the end of stdin.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace {

// Demo paths are built from the source folder that the build passes in as ORIVANE_SOURCE_DIR.
const std::string kSource = ORIVANE_SOURCE_DIR;
// A 64-character token, so the cases below can test the same token one character short (63) and
// one character long (65), and both must be refused.
const std::string kToken(64, 'a');

// One HTTP/1.0 exchange with 127.0.0.1:port; the whole answer.
std::string http_get(int port, const std::string& target) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // HTTP/1.0 without keep-alive has the server close the connection after its answer, and that
    // close is what ends the read loop.
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!::write(fd, request.data(), request.size());
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) answer.append(chunk, got);
  }
  ::close(fd);
  return answer;
}

// In an answer such as "HTTP/1.0 200 OK", "HTTP/1.0 " is 9 characters, so the 3 characters from
// index 9 are "200".
std::string status_of(const std::string& answer) { return answer.substr(9, 3); }

TEST(DemoBackend, MeetsTheBackendContract) {
  orivane::testing::TempDir temp;
  const std::string program = kSource + "/demo/backend/run_server";
  // This is the child's whole environment, so nothing from the test's own environment reaches the
  // backend.
  std::vector<std::string> env_text{"PATH=/usr/bin:/bin",
                                    "TLX_TOKEN=" + kToken,
                                    "TLX_VERSION=0.2.6",
                                    "TLX_UI_DIR=" + kSource + "/demo/ui",
                                    "TLX_DATA_DIR=" + temp.path().native(),
                                    "TLX_EXIT_WHEN_STDIN_CLOSES=1",
                                    "PYTHONUTF8=1"};
  // envp points into env_text's strings, so env_text must outlive posix_spawn; the array ends with
  // a null pointer.
  std::vector<char*> envp;
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  int in[2], out[2];
  // O_CLOEXEC keeps the test's ends of both pipes out of the child; adddup2 gives the child's
  // stdin and stdout copies without that flag.
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const auto log = temp.path() / "backend.log";
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  // Once spawned, the parent closes the child's pipe ends. Without that, closing in[1] later would
  // not give the backend end of file.
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);

  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  int port = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "TLX_READY port=%d", &port), 1) << line;

  struct Case {
    std::string target;
    std::string status;
  };
  // A query parameter named "T" is refused like a missing "t". The raw and percent-encoded "..",
  // which would leave the ui folder, get 404 just like a missing file.
  const std::vector<Case> cases{
      {"/studio.html?v=0.2.6&t=" + kToken, "200"},
      {"/studio.html?v=0.2.6&t=" + kToken.substr(1), "403"},
      {"/studio.html?v=0.2.6&t=" + kToken + "a", "403"},
      {"/studio.html?v=0.2.6", "403"},
      {"/studio.html?T=" + kToken, "403"},
      {"/../backend/run_server", "404"},
      {"/%2e%2e/backend/run_server", "404"},
      {"/missing.css", "404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(status_of(http_get(port, c.target)), c.status);
  }
  const std::string studio = http_get(port, cases[0].target);
  for (const char* command : {"update_ready", "install_update", "check_for_update",
                              "apply_data_folder", "let_open_in_front", "choose_data_folder"})
    EXPECT_NE(studio.find(std::string("'") + command + "'"), std::string::npos) << command;
  EXPECT_NE(studio.find("'tlx-update'"), std::string::npos);

  ::close(in[1]);  // the end of stdin asks the backend to stop
  // waitpid has no timeout, so a backend that ignores the end of stdin blocks the test here.
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(out[0]);
  // The log records the requests, but the token is this launch's secret.
  const std::string logged = orivane::testing::read_text(log);
  EXPECT_NE(logged.find("GET /studio.html"), std::string::npos) << logged;
  // The whole 64-character token must not appear anywhere in the log.
  EXPECT_EQ(logged.find(kToken), std::string::npos) << logged;
}

}  // namespace
