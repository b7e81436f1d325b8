// A loopback HTTP server for tests, in process: one thread, one connection at a time,
// "Connection: close". It answers each method and path with the answer it was given (404 for
// anything else) and records what each request carried.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct HTTPAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra header lines, e.g. Location
  bool stall = false;  // read the request and never answer, until the client goes away
};

struct HTTPSeen {
  std::string method;
  std::string path;  // the request target as sent
  std::string userAgent;
  std::string authorization;
};

class HTTPServer {
 public:
  // Listens on a loopback address literal (127.0.0.1, another of 127.0.0.0/8, ::1) at a port
  // the system picks; listening() is false when the address cannot be bound here.
  explicit HTTPServer(const std::string& address = "127.0.0.1");
  ~HTTPServer();
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  bool listening() const { return listener_ != kNone; }
  int port() const { return port_; }
  void route(const std::string& method, const std::string& path, HTTPAnswer answer);
  std::vector<HTTPSeen> seen() const;

 private:
  using Socket = std::intptr_t;
  static constexpr Socket kNone = -1;
  void serve();
  void handle(Socket client);

  Socket listener_ = kNone;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, HTTPAnswer> routes_;
  std::vector<HTTPSeen> seen_;
  std::thread thread_;
};

}  // namespace testsupport
