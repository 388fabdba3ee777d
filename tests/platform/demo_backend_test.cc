// The demo backend that scripts/run starts, held to the backend contract: readiness line, the
// studio only with this launch's token, nothing outside the ui folder, exit at the end of stdin.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/append_file.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace orivane {
namespace {

const std::string kSource = ORIVANE_SOURCE_DIR;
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
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!::write(fd, request.data(), request.size());
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) answer.append(chunk, got);
  }
  ::close(fd);
  return answer;
}

std::string status_of(const std::string& answer) { return answer.substr(9, 3); }

TEST(DemoBackend, MeetsTheBackendContract) {
  testing::TempDir temp;
  // Started as the shell starts it: the production spawner, with the log as its stderr.
  platform::SpawnOptions options;
  options.program = kSource + "/demo/backend/run_server";
  options.working_dir = kSource + "/demo/backend";
  options.base_environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  options.extra_environment = {{"TLX_TOKEN", kToken},
                               {"TLX_VERSION", "0.2.6"},
                               {"TLX_UI_DIR", kSource + "/demo/ui"},
                               {"TLX_DATA_DIR", temp.path().native()},
                               {"TLX_EXIT_WHEN_STDIN_CLOSES", "1"},
                               {"PYTHONUTF8", "1"}};
  const auto log = temp.path() / "backend.log";
  auto log_file = platform::AppendFile::open(log);
  ASSERT_TRUE(log_file) << log_file.error().message;
  options.stderr_file = &*log_file;
  auto child = platform::spawn_child(options);
  ASSERT_TRUE(child) << child.error().message;

  std::string line;
  char c;
  for (;;) {
    auto got = child->stdout_stream->read(std::span(&c, 1));
    if (!got || *got == 0 || c == '\n') break;
    line.push_back(c);
  }
  int port = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "TLX_READY port=%d", &port), 1) << line;

  struct Case {
    std::string target;
    std::string status;
  };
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

  child->process->close_stdin();  // the end of stdin asks the backend to stop
  ASSERT_TRUE(child->process->wait_for(std::chrono::seconds(10)));
  EXPECT_EQ(child->process->try_wait()->value_or(-1), 0);
  // The log records the requests, but the token is this launch's secret.
  const std::string logged = testing::read_text(log);
  EXPECT_NE(logged.find("GET /studio.html"), std::string::npos) << logged;
  EXPECT_EQ(logged.find(kToken), std::string::npos) << logged;
}

}  // namespace
}  // namespace orivane
