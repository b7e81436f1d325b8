// The HTTP client: one request to a service on this machine's loopback interface. It is
// given the parts of an already checked target (never URL text), connects only to a loopback
// address, follows no redirect, uses no proxy whatever the environment says, and bounds the
// whole exchange by one deadline and the body by a cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "internal/platform/error.h"

namespace platform {

struct HTTPRequest {
  std::string method = "GET";  // "GET" or "POST" (a POST sends no body)
  std::string scheme = "http";  // "http" or "https" (certificates are verified)
  // "localhost" in any letter case (connected at 127.0.0.1, then ::1, without a resolver) or an
  // address literal without brackets in 127.0.0.0/8, ::1 or ::ffff:127.0.0.0/104.
  std::string host;
  std::uint16_t port = 80;
  std::string path = "/";  // sent as it is: it must begin with "/" and hold no control byte or blank
  bool basicAuth = false;  // send user and password as basic authentication
  std::string user;
  std::string password;
  std::string userAgent;
  int deadlineMillis = 5000;           // connecting, sending and reading the whole body
  std::size_t bodyCap = 1024 * 1024;   // bytes of the body kept; reaching it ends the read
};

struct HTTPResponse {
  int status = 0;    // the answer's status code (a 3xx is returned as it is, never followed)
  std::string body;  // at most bodyCap bytes
  bool capped = false;  // the read stopped at the cap
};

// Whether a host text is an address literal in a loopback range (no name, no brackets).
bool isLoopbackAddressLiteral(const std::string& host);

// Sends one request and reads its answer. An error (refused host, connection refused, time-out,
// an unreadable answer, on Linux an HTTP library that cannot be loaded) leaves the response
// empty; a body cut at the cap is no error.
Error httpRequest(const HTTPRequest& request, HTTPResponse& response);

// Tests only: the runtime name of the library the Linux client loads on its first request
// ("" for the usual one), so that a test can name one that is missing. The Windows client
// uses the system's WinHTTP and ignores it.
void setHTTPLibraryForTests(const std::string& name);

}  // namespace platform
