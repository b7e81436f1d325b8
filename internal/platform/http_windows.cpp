// The HTTP client on Windows, over WinHTTP: no proxy (the no-proxy access type), no redirect,
// the host connected as its loopback literal, and every step given only the time left of the
// one deadline.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <vector>

#include "internal/platform/http.h"
#include "internal/platform/http_common.h"
#include "internal/platform/windows_util.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Sole owner of one WinHTTP handle, closed on destruction or when another is assigned. It cannot
// be copied, since two owners would close the same handle twice.
struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET x) : h(x) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& o) noexcept {
    reset();
    h = o.h;
    // Emptied so that the temporary's destructor does not close the handle just taken over.
    o.h = nullptr;
    return *this;
  }
  ~Handle() { reset(); }
  void reset() {
    if (h != nullptr) WinHttpCloseHandle(h);
    h = nullptr;
  }
};

// Turns a WinHTTP code into the reason part of the error. The timeout text is worded as in the
// Linux client, and the tests look for it on both systems.
std::string reasonFor(DWORD code, int deadlineMillis) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "deadline of " + std::to_string(deadlineMillis) + " ms exceeded";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "connection refused";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "connection reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "invalid answer";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "TLS failure";
    default:
      return "WinHTTP error " + std::to_string(code);
  }
}

// A fixed end point on the steady clock, so changes to the system time neither shorten nor stretch
// a request.
class Deadline {
 public:
  explicit Deadline(int millis) : end_(Clock::now() + std::chrono::milliseconds(millis)) {}
  // The milliseconds left, at least 1 while time is left; 0 once it has passed.
  int left() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return ms <= 0 ? 0 : static_cast<int>(ms);
  }

 private:
  Clock::time_point end_;
};

}  // namespace

// One buffer serves both families: an IPv4 address fills 4 bytes, an IPv6 address all 16.
// inet_pton takes only full dotted IPv4, so "127.1" fails both parses and is no literal.
bool isLoopbackAddressLiteral(const std::string& host) {
  unsigned char bytes[16];
  if (::inet_pton(AF_INET, host.c_str(), bytes) == 1) return bytes[0] == 127;
  if (::inet_pton(AF_INET6, host.c_str(), bytes) == 1) return httpLoopbackBytes(bytes);
  return false;
}

// Nothing to switch here, as WinHTTP is not loaded by name.
void setHTTPLibraryForTests(const std::string&) {}

// Tries each address until one takes the request, then reads the status and the body. The response
// is filled only after the last read, so a failure at any step leaves it empty.
Error httpRequest(const HTTPRequest& request, HTTPResponse& response) {
  response = HTTPResponse{};
  if (Error e = checkHTTPRequest(request)) return e;
  const Deadline deadline(request.deadlineMillis);
  auto fail = [&](DWORD code) {
    response = HTTPResponse{};
    return opError(request.method, request.path, reasonFor(code, request.deadlineMillis));
  };
  auto timedOut = [&] { return fail(ERROR_WINHTTP_TIMEOUT); };

  // The last argument, 0, makes the session synchronous: each call below blocks until it is done
  // or its timeout ends it.
  Handle session(WinHttpOpen(win::widen(request.userAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.h == nullptr) return fail(::GetLastError());

  // A name is never resolved: localhost is 127.0.0.1, then ::1.
  std::vector<std::string> hosts = {request.host};
  if (httpIsLocalhost(request.host)) hosts = {"127.0.0.1", "::1"};
  const std::wstring method = win::widen(request.method);
  const std::wstring path = win::widen(request.path);

  // Declared after the session, so destruction closes the request first, then the connection, then
  // the session.
  Handle connection;
  Handle req;
  // The four timeouts and the separate one for the answer's headers, all to the time left.
  auto limitTo = [&](int left) {
    DWORD ms = static_cast<DWORD>(left);
    return WinHttpSetTimeouts(req.h, left, left, left, left) != FALSE &&
           WinHttpSetOption(req.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof ms) != FALSE;
  };

  DWORD lastCode = ERROR_WINHTTP_CANNOT_CONNECT;
  bool sent = false;
  int left = 0;
  // With localhost served only on ::1, the first pass ends in ERROR_WINHTTP_CANNOT_CONNECT and the
  // second tries ::1 with whatever time is left.
  for (const std::string& host : hosts) {
    left = deadline.left();
    if (left == 0) return timedOut();
    if (!WinHttpSetTimeouts(session.h, left, left, left, left)) return fail(::GetLastError());
    connection = Handle(WinHttpConnect(session.h, win::widen(host).c_str(), request.port, 0));
    if (connection.h == nullptr) return fail(::GetLastError());
    req = Handle(WinHttpOpenRequest(connection.h, method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    request.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
    if (req.h == nullptr) return fail(::GetLastError());
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(req.h, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable))
      return fail(::GetLastError());
    if (request.basicAuth) {
      const std::wstring header =
          L"Authorization: " + win::widen(httpBasicAuthorization(request.user, request.password));
      // Added up front, so the credentials go with the first request instead of waiting for a 401.
      // The length -1 tells WinHTTP to measure the terminated string itself.
      if (!WinHttpAddRequestHeaders(req.h, header.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD))
        return fail(::GetLastError());
    }
    left = deadline.left();
    if (left == 0) return timedOut();
    if (!limitTo(left)) return fail(::GetLastError());
    if (WinHttpSendRequest(req.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
      sent = true;
      break;
    }
    lastCode = ::GetLastError();
    // Only a failed connection moves on to the next address. After any other error the server may
    // already have the request, and a second attempt could deliver it twice.
    if (lastCode != ERROR_WINHTTP_CANNOT_CONNECT) return fail(lastCode);
  }
  if (!sent) return fail(lastCode);

  left = deadline.left();
  if (left == 0) return timedOut();
  if (!limitTo(left)) return fail(::GetLastError());
  if (!WinHttpReceiveResponse(req.h, nullptr)) return fail(::GetLastError());
  DWORD status = 0;
  DWORD size = sizeof status;
  // The number flag makes WinHTTP write the status as a DWORD instead of text.
  if (!WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return fail(::GetLastError());

  std::string body;
  std::vector<char> buffer(64 * 1024);
  bool capped = false;
  for (;;) {
    // Checked before asking for more data, so a body that ends exactly at the cap also counts as
    // capped. It also keeps the subtraction below from wrapping.
    if (body.size() >= request.bodyCap) {
      capped = true;
      break;
    }
    // Measured anew for each chunk, so a server that sends a little at a time cannot outlast the
    // deadline.
    left = deadline.left();
    if (left == 0) return timedOut();
    if (!limitTo(left)) return fail(::GetLastError());
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(req.h, &available)) return fail(::GetLastError());
    if (available == 0) break;
    DWORD want = available;
    if (want > buffer.size()) want = static_cast<DWORD>(buffer.size());
    // With a cap of 1,048,576 and 1,000,000 bytes read, 60,000 available bytes fit the buffer but
    // are cut to the 48,576 that still have room.
    if (want > request.bodyCap - body.size()) want = static_cast<DWORD>(request.bodyCap - body.size());
    DWORD got = 0;
    if (!WinHttpReadData(req.h, buffer.data(), want, &got)) return fail(::GetLastError());
    if (got == 0) break;
    body.append(buffer.data(), got);
  }
  response.status = static_cast<int>(status);
  response.body = std::move(body);
  response.capped = capped;
  return {};
}

}  // namespace platform
