// The HTTP client on Linux, over libcurl. The peer address is checked again when libcurl opens
// its socket, so nothing but a loopback address is ever connected.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

#include "internal/platform/http.h"
#include "internal/platform/http_common.h"

namespace platform {

namespace {

bool loopbackSockaddr(const struct sockaddr* sa) {
  if (sa == nullptr) return false;
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const struct sockaddr_in*>(sa);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(sa);
    return httpLoopbackBytes(in6->sin6_addr.s6_addr);
  }
  return false;
}

// libcurl's socket opener: refuses any address that is not loopback.
curl_socket_t openLoopbackSocket(void*, curlsocktype purpose, struct curl_sockaddr* address) {
  if (purpose != CURLSOCKTYPE_IPCXN || !loopbackSockaddr(&address->addr)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct Sink {
  std::string* body;
  std::size_t cap;
  bool capped = false;
};

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  const std::size_t room = sink->cap - sink->body->size();
  if (n > room) {
    sink->body->append(data, room);
    sink->capped = true;
    return 0;  // ends the transfer; the cut is no error
  }
  sink->body->append(data, n);
  return n;
}

struct Easy {
  CURL* handle = curl_easy_init();
  curl_slist* resolve = nullptr;
  ~Easy() {
    curl_slist_free_all(resolve);
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

}  // namespace

bool isLoopbackAddressLiteral(const std::string& host) {
  unsigned char bytes[16];
  if (::inet_pton(AF_INET, host.c_str(), bytes) == 1) return bytes[0] == 127;
  if (::inet_pton(AF_INET6, host.c_str(), bytes) == 1) return httpLoopbackBytes(bytes);
  return false;
}

Error httpRequest(const HTTPRequest& request, HTTPResponse& response) {
  response = HTTPResponse{};
  if (Error e = checkHTTPRequest(request)) return e;
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  Easy easy;
  if (easy.handle == nullptr) return opError("http", "", "cannot start a transfer");
  CURL* h = easy.handle;
  const std::string url = httpRequestURL(request);
  if (httpIsLocalhost(request.host)) {
    // A name is never resolved: localhost is 127.0.0.1, then ::1.
    const std::string entry = "localhost:" + std::to_string(request.port) + ":127.0.0.1,[::1]";
    easy.resolve = curl_slist_append(nullptr, entry.c_str());
    curl_easy_setopt(h, CURLOPT_RESOLVE, easy.resolve);
  }
  Sink sink{&response.body, request.bodyCap};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadlineMillis));
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openLoopbackSocket);
  curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keepBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.basicAuth) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str());
  }
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
  }
  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.capped)) {
    std::string reason = rc == CURLE_OPERATION_TIMEDOUT ? "deadline of " + std::to_string(request.deadlineMillis) +
                                                              " ms exceeded"
                                                        : std::string(curl_easy_strerror(rc));
    response = HTTPResponse{};
    return opError(request.method, request.path, reason);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  response.capped = sink.capped;
  return {};
}

}  // namespace platform
