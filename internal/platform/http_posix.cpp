// The HTTP client on Linux, over libcurl. The peer address is checked again when libcurl opens
// its socket, so nothing but a loopback address is ever connected.
//
// libcurl is not linked: it and the TLS, Kerberos and LDAP libraries it pulls in are loaded on
// the first request, so a program that never sends one (every command but the bridge pilot)
// starts without them. Only the few functions used here are looked up; a library that cannot
// be loaded is an error of the request, never a crash.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

// Only the types and constants of the header are used; every call goes through the table below.
#define CURL_NO_OLDIES
#include <curl/curl.h>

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

// libcurl's runtime name; tests may name another (one that does not exist) through
// setHTTPLibraryForTests.
const char* const kCurlLibrary = "libcurl.so.4";

// The functions of libcurl the client calls.
struct Curl {
  CURLcode (*globalInit)(long flags);
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL* handle);
  CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easyPerform)(CURL* handle);
  CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...);
  const char* (*easyStrerror)(CURLcode code);
  curl_slist* (*slistAppend)(curl_slist* list, const char* text);
  void (*slistFreeAll)(curl_slist* list);
};

std::mutex curlMutex;
std::string curlName = kCurlLibrary;  // the name the next load uses
std::string curlLoadedName;           // the name the table below was loaded from ("" for none)
Curl curlTable;

template <typename F>
void resolve(void* lib, const char* symbol, F& fn, std::string& missing) {
  void* p = ::dlsym(lib, symbol);
  if (p == nullptr && missing.empty()) missing = symbol;
  fn = reinterpret_cast<F>(p);
}

// The loaded library's table, loading it on the first call; nullptr and the reason when it
// cannot be loaded. A loaded library stays loaded for the life of the process.
const Curl* loadCurl(std::string& reason) {
  std::lock_guard<std::mutex> lock(curlMutex);
  if (!curlLoadedName.empty() && curlLoadedName == curlName) return &curlTable;
  void* lib = ::dlopen(curlName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = ::dlerror();
    reason = "cannot load the HTTP client library " + curlName + (why != nullptr ? std::string(": ") + why : "");
    return nullptr;
  }
  Curl c{};
  std::string missing;
  resolve(lib, "curl_global_init", c.globalInit, missing);
  resolve(lib, "curl_easy_init", c.easyInit, missing);
  resolve(lib, "curl_easy_cleanup", c.easyCleanup, missing);
  resolve(lib, "curl_easy_setopt", c.easySetopt, missing);
  resolve(lib, "curl_easy_perform", c.easyPerform, missing);
  resolve(lib, "curl_easy_getinfo", c.easyGetinfo, missing);
  resolve(lib, "curl_easy_strerror", c.easyStrerror, missing);
  resolve(lib, "curl_slist_append", c.slistAppend, missing);
  resolve(lib, "curl_slist_free_all", c.slistFreeAll, missing);
  if (!missing.empty()) {
    ::dlclose(lib);
    reason = "the HTTP client library " + curlName + " lacks " + missing;
    return nullptr;
  }
  if (c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    reason = "the HTTP client library " + curlName + " cannot start";
    return nullptr;
  }
  curlTable = c;
  curlLoadedName = curlName;
  return &curlTable;
}

struct Easy {
  const Curl& curl;
  CURL* handle = nullptr;
  curl_slist* resolve = nullptr;
  explicit Easy(const Curl& c) : curl(c), handle(c.easyInit()) {}
  ~Easy() {
    curl.slistFreeAll(resolve);
    if (handle != nullptr) curl.easyCleanup(handle);
  }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
};

}  // namespace

void setHTTPLibraryForTests(const std::string& name) {
  std::lock_guard<std::mutex> lock(curlMutex);
  curlName = name.empty() ? kCurlLibrary : name;
}

bool isLoopbackAddressLiteral(const std::string& host) {
  unsigned char bytes[16];
  if (::inet_pton(AF_INET, host.c_str(), bytes) == 1) return bytes[0] == 127;
  if (::inet_pton(AF_INET6, host.c_str(), bytes) == 1) return httpLoopbackBytes(bytes);
  return false;
}

Error httpRequest(const HTTPRequest& request, HTTPResponse& response) {
  response = HTTPResponse{};
  if (Error e = checkHTTPRequest(request)) return e;
  std::string unavailable;
  const Curl* curl = loadCurl(unavailable);
  if (curl == nullptr) return opError(request.method, request.path, unavailable);
  const auto setopt = curl->easySetopt;

  Easy easy(*curl);
  if (easy.handle == nullptr) return opError("http", "", "cannot start a transfer");
  CURL* h = easy.handle;
  const std::string url = httpRequestURL(request);
  if (httpIsLocalhost(request.host)) {
    // A name is never resolved: localhost is 127.0.0.1, then ::1.
    const std::string entry = "localhost:" + std::to_string(request.port) + ":127.0.0.1,[::1]";
    easy.resolve = curl->slistAppend(nullptr, entry.c_str());
    setopt(h, CURLOPT_RESOLVE, easy.resolve);
  }
  Sink sink{&response.body, request.bodyCap};
  setopt(h, CURLOPT_URL, url.c_str());
  setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  setopt(h, CURLOPT_PROXY, "");
  setopt(h, CURLOPT_NOPROXY, "*");
  setopt(h, CURLOPT_NOSIGNAL, 1L);
  setopt(h, CURLOPT_FORBID_REUSE, 1L);
  setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadlineMillis));
  setopt(h, CURLOPT_OPENSOCKETFUNCTION, openLoopbackSocket);
  setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
  setopt(h, CURLOPT_WRITEFUNCTION, keepBody);
  setopt(h, CURLOPT_WRITEDATA, &sink);
  setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.basicAuth) {
    setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    setopt(h, CURLOPT_USERNAME, request.user.c_str());
    setopt(h, CURLOPT_PASSWORD, request.password.c_str());
  }
  if (request.method == "POST") {
    setopt(h, CURLOPT_POST, 1L);
    setopt(h, CURLOPT_POSTFIELDS, "");
    setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
  }
  const CURLcode rc = curl->easyPerform(h);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.capped)) {
    std::string reason = rc == CURLE_OPERATION_TIMEDOUT ? "deadline of " + std::to_string(request.deadlineMillis) +
                                                              " ms exceeded"
                                                        : std::string(curl->easyStrerror(rc));
    response = HTTPResponse{};
    return opError(request.method, request.path, reason);
  }
  long status = 0;
  curl->easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  response.capped = sink.capped;
  return {};
}

}  // namespace platform
