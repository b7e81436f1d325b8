// Parts of the HTTP client shared by the Linux and Windows sources (never included elsewhere).
#pragma once

#include <string>

#include "internal/platform/http.h"

namespace platform {

// Whether 16 address bytes are ::1 or an IPv4-mapped address in 127.0.0.0/8.
bool httpLoopbackBytes(const unsigned char* bytes);
// Whether the host is the name localhost, in any letter case.
bool httpIsLocalhost(const std::string& host);
// Refuses a request the client must not send: another method or scheme, a host that is neither
// localhost nor a loopback literal, a path that does not begin with "/" or holds a blank or a
// control byte, a deadline that is not positive.
Error checkHTTPRequest(const HTTPRequest& request);
// The request's URL: scheme, host (an IPv6 literal in brackets), port and path.
std::string httpRequestURL(const HTTPRequest& request);

}  // namespace platform

namespace platform {

// The Authorization value of basic authentication: "Basic " and base64 of "user:password".
std::string httpBasicAuthorization(const std::string& user, const std::string& password);

}  // namespace platform
