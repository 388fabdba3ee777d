// The Windows stand-in for the backend in the real-WebView2 tests, installed as run_server.exe:
// serves the test pages of TLX_UI_DIR on 127.0.0.1, hands out /studio.html only with the launch
// token, prints the readiness line and leaves when its stdin closes. Each start and stop is
// appended to %E2E_BACKEND_RECORD% ("start pid=N data=DIR version=V", "stop pid=N").
// A second listener on 127.0.0.1, on another port, serves the same pages as another local program
// would; /second-port?to=PATH answers 302 to PATH there. /redirect?to=URL answers 302 to URL.
// %E2E_BACKEND_READY_DELAY% seconds pass before the readiness line, as with a slow backend.
// The same program as tests/helpers/e2e_backend.py, without Python on the test machine.
#include <winsock2.h>
// After winsock2.h:
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
  if (length == 0 || length >= 32768) return std::wstring();
  return std::wstring(buffer, length);
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
  return out;
}

void record(const std::string& line) {
  const std::wstring file = variable(L"E2E_BACKEND_RECORD");
  if (file.empty()) return;
  HANDLE out = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(out);
}

void put_line(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::string read_page(const std::string& name) {
  const std::wstring path =
      variable(L"TLX_UI_DIR") + L"\\" + std::wstring(name.begin(), name.end());
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string body;
  char buffer[8192];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    body.append(buffer, got);
  ::CloseHandle(file);
  return body;
}

// The value of `key` in a query string, %-decoded.
std::string query_value(const std::string& query, const std::string& key) {
  std::size_t at = 0;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    if (pair.starts_with(key + "=")) {
      std::string value;
      const std::string raw = pair.substr(key.size() + 1);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
          value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          value += raw[i] == '+' ? ' ' : raw[i];
        }
      }
      return value;
    }
    at = end + 1;
  }
  return std::string();
}

struct Listener {
  SOCKET socket = INVALID_SOCKET;
  int port = 0;
};

Listener listen_on_loopback() {
  Listener listener;
  listener.socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(listener.socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.socket, SOMAXCONN) != 0 ||
      ::getsockname(listener.socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return Listener{};
  listener.port = ntohs(address.sin_port);
  return listener;
}

int g_second_port = 0;

std::string answer(const std::string& target) {
  const std::size_t question = target.find('?');
  const std::string name =
      target.substr(1, question == std::string::npos ? target.npos : question - 1);
  const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
  auto redirect = [](const std::string& to) {
    return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n";
  };
  if (name == "redirect") return redirect(query_value(query, "to"));
  if (name == "second-port")
    return redirect("http://127.0.0.1:" + std::to_string(g_second_port) + query_value(query, "to"));
  const bool known =
      name == "studio.html" || name == "frame.html" || name == "other.html" || name == "popup.html";
  if (!known) return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  if (name == "studio.html" && query_value(query, "t") != utf8(variable(L"TLX_TOKEN")))
    return "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
  const std::string body = read_page(name);
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

void serve_one(SOCKET client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const int got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, got);
  }
  // "GET /path HTTP/1.1": the page asked for is the second word.
  const std::size_t first_space = request.find(' ');
  const std::size_t second_space = request.find(' ', first_space + 1);
  std::string reply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
  if (first_space != std::string::npos && second_space != std::string::npos)
    reply = answer(request.substr(first_space + 1, second_space - first_space - 1));
  reply.insert(reply.find("\r\n") + 2, "Connection: close\r\n");
  for (std::size_t sent = 0; sent < reply.size();) {
    const int put = ::send(client, reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
    if (put <= 0) break;
    sent += static_cast<std::size_t>(put);
  }
  ::shutdown(client, SD_SEND);
  ::closesocket(client);
}

void serve_forever(Listener listener) {
  for (;;) {
    SOCKET client = ::accept(listener.socket, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    std::thread(serve_one, client).detach();
  }
}

}  // namespace

int wmain() {
  WSADATA winsock{};
  if (::WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 2;
  const Listener studio = listen_on_loopback();
  const Listener second = listen_on_loopback();
  if (studio.port == 0 || second.port == 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    return 3;
  }
  g_second_port = second.port;
  record("start pid=" + std::to_string(::GetCurrentProcessId()) +
         " data=" + utf8(variable(L"TLX_DATA_DIR")) + " version=" + utf8(variable(L"TLX_VERSION")));
  std::thread(serve_forever, studio).detach();
  std::thread(serve_forever, second).detach();
  put_line("serving the test pages");
  const std::wstring delay = variable(L"E2E_BACKEND_READY_DELAY");
  if (!delay.empty()) ::Sleep(static_cast<DWORD>(std::wcstoul(delay.c_str(), nullptr, 10) * 1000));
  put_line("TLX_READY port=" + std::to_string(studio.port));

  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
  // Shutting down takes a moment, as a real backend's does: a shell that does not wait for its
  // backend ends before this line is written.
  ::Sleep(500);
  record("stop pid=" + std::to_string(::GetCurrentProcessId()));
  return 0;
}
