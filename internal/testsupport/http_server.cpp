/*
 * Runs a small HTTP/1.1 responder on its own thread, on BSD sockets or Winsock. The constructor
 * binds, reads back the port and only then starts the thread, which accepts a connection, reads
 * the request head, logs it, looks up the answer, sends it and closes. Routes and the request log
 * are shared with the test's thread under one mutex. Each wait on a socket is a short poll, so the
 * stop flag set by the destructor is noticed without closing a socket under the running thread.
 */
#include "internal/testsupport/http_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>

namespace testsupport {

namespace {

#ifdef _WIN32
using Native = SOCKET;
const Native kBad = INVALID_SOCKET;
void closeSocket(Native s) { closesocket(s); }
constexpr int kSendFlags = 0;
struct WinsockStart {
  WinsockStart() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};
#else
using Native = int;
const Native kBad = -1;
void closeSocket(Native s) { ::close(s); }
// Without this flag, sending to a client that has closed would raise SIGPIPE, which by default
// ends the whole test process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

Native native(std::intptr_t s) { return static_cast<Native>(s); }

// Waits up to 50 ms for a socket to become readable.
bool readable(Native s) {
  // select overwrites the set, so it is built anew on every call. A closed peer also counts as
  // readable; the recv that follows then returns 0.
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval tv{0, 50 * 1000};
  return ::select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &tv) > 0;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Status";
  }
}

void sendAll(Native s, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // send may take less than it is offered, so the loop advances by what it returned. Capping the
    // chunk keeps the length within int: 150000 bytes go as 65536, 65536 and 18928 when each is
    // taken whole.
    const int chunk = static_cast<int>(std::min<std::size_t>(data.size() - done, 64 * 1024));
    const auto n = ::send(s, data.data() + done, chunk, kSendFlags);
    if (n <= 0) return;  // the client went away (a capped reader does)
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

HTTPServer::HTTPServer(const std::string& address) {
#ifdef _WIN32
  static WinsockStart start;
#endif
  sockaddr_storage addr{};
  socklen_t len = 0;
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
  auto* in = reinterpret_cast<sockaddr_in*>(&addr);
  // Only IPv6 literals contain a colon. The port stays 0 from the zeroed storage, which makes bind
  // pick a free one.
  const bool ipv6 = address.find(':') != std::string::npos;
  if (ipv6) {
    in6->sin6_family = AF_INET6;
    if (::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) != 1) return;
    len = sizeof(sockaddr_in6);
  } else {
    in->sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &in->sin_addr) != 1) return;
    len = sizeof(sockaddr_in);
  }
  Native s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (s == kBad) return;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(s, 8) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    closeSocket(s);
    return;
  }
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  // Set before the thread starts, because serve() reads it at once. Every earlier return leaves it
  // at kNone, with no thread to join.
  listener_ = static_cast<Socket>(s);
  thread_ = std::thread([this] { serve(); });
}

HTTPServer::~HTTPServer() {
  // The order matters: stop, join, then close, so the thread never polls a descriptor that is
  // already closed.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ != kNone) closeSocket(native(listener_));
}

void HTTPServer::route(const std::string& method, const std::string& path, HTTPAnswer answer) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[{method, path}] = std::move(answer);
}

std::vector<HTTPSeen> HTTPServer::seen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

void HTTPServer::serve() {
  const Native listener = native(listener_);
  while (!stop_) {
    if (!readable(listener)) continue;
    Native client = ::accept(listener, nullptr, nullptr);
    if (client == kBad) continue;
    handle(static_cast<Socket>(client));
    closeSocket(client);
  }
}

void HTTPServer::handle(Socket socket) {
  const Native client = native(socket);
  std::string head;
  char buf[4096];
  // Only the head is waited for; a request body is neither awaited nor recorded.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
    if (stop_) return;
    if (!readable(client)) continue;
    const auto n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  HTTPSeen seen;
  const std::size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const std::size_t sp1 = requestLine.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving the path "/a". With no space, sp1 + 1
  // wraps to 0 and this search fails too.
  const std::size_t sp2 = requestLine.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return;
  seen.method = requestLine.substr(0, sp1);
  seen.path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = lineEnd + 2;
  while (pos < head.size()) {
    const std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    const std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (name == "user-agent") seen.userAgent = value;
    if (name == "authorization") seen.authorization = value;
  }
  HTTPAnswer answer{404, "not found\n", {}, false};
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Logged before anything is sent, so a client that has its answer finds its request in seen(),
    // unrouted ones included.
    seen_.push_back(seen);
    auto it = routes_.find({seen.method, seen.path});
    // Copied, so route() may replace the entry while this answer is being sent.
    if (it != routes_.end()) answer = it->second;
  }
  if (answer.stall) {
    // Hold the connection without a word until the client gives up.
    while (!stop_) {
      if (!readable(client)) continue;
      if (::recv(client, buf, sizeof buf, 0) <= 0) return;
    }
    return;
  }
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) +
                    "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  sendAll(client, out + answer.body);
#ifdef _WIN32
  ::shutdown(client, SD_SEND);
#else
  ::shutdown(client, SHUT_WR);
#endif
  // Let the client read to the end before the socket goes.
  for (int i = 0; i < 40 && !stop_; i++) {
    // Closing with unread input can reset the connection and lose the answer. The wait is bounded
    // to 40 polls of 50 ms, about 2 seconds.
    if (!readable(client)) continue;
    if (::recv(client, buf, sizeof buf, 0) <= 0) return;
  }
}

}  // namespace testsupport
