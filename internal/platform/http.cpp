// The HTTP client's checks and URL, the same in both builds.
#include <cstring>

#include "internal/platform/http_common.h"

namespace platform {

// Decides which requests are acceptable and turns them into text, sharing no state between calls.
// checkHTTPRequest stops at the first rule a request breaks, taking a host either by name or as a
// loopback literal. httpRequestURL joins the parts without checking or escaping them, so the check
// has to come first.
bool httpLoopbackBytes(const unsigned char* b) {
  static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(b, kLoopback, 16) == 0) return true;
  // Twelve prefix bytes plus the 127 fix 104 bits; the last three bytes may be anything.
  return std::memcmp(b, kMapped, 12) == 0 && b[12] == 127;
}

bool httpIsLocalhost(const std::string& host) {
  // The exact length also keeps the index below inside the literal.
  if (host.size() != 9) return false;
  for (std::size_t i = 0; i < host.size(); i++) {
    char c = host[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "localhost"[i]) return false;
  }
  return true;
}

Error checkHTTPRequest(const HTTPRequest& r) {
  if (r.method != "GET" && r.method != "POST") return opError("http", "", "method not allowed: " + r.method);
  if (r.scheme != "http" && r.scheme != "https") return opError("http", "", "scheme not allowed: " + r.scheme);
  if (!httpIsLocalhost(r.host) && !isLoopbackAddressLiteral(r.host))
    return opError("http", "", "host is not a loopback address: " + r.host);
  if (r.path.empty() || r.path[0] != '/') return opError("http", "", "path must begin with /");
  // Unsigned, so bytes from 0x80 up pass; as signed chars they would be negative and refused.
  for (unsigned char c : r.path)
    if (c <= 0x20 || c == 0x7f) return opError("http", "", "path holds a blank or a control byte");
  if (r.deadlineMillis <= 0) return opError("http", "", "deadline must be positive");
  return {};
}

std::string httpRequestURL(const HTTPRequest& r) {
  const bool v6 = r.host.find(':') != std::string::npos;
  return r.scheme + "://" + (v6 ? "[" + r.host + "]" : r.host) + ":" + std::to_string(r.port) + r.path;
}

std::string httpBasicAuthorization(const std::string& user, const std::string& password) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = user + ":" + password;
  std::string out = "Basic ";
  for (std::size_t i = 0; i < in.size(); i += 3) {
    // Three bytes become four digits: "a:b" gives "YTpi", while the two bytes of "a:" give "YTo=".
    const std::size_t n = in.size() - i < 3 ? in.size() - i : 3;
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (n > 1) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (n > 2) v |= static_cast<unsigned char>(in[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += n > 1 ? kDigits[(v >> 6) & 63] : '=';
    out += n > 2 ? kDigits[v & 63] : '=';
  }
  return out;
}

}  // namespace platform
