#include "internal/kezcli/bridge_url.h"

#include <algorithm>

#include "internal/netaddr/netaddr.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

const char* const kRedacted = "redacted:redacted";

// One parameter of a path or item of a query or fragment as evidence shows it: a name with
// "=" and a value keeps the name, the value shown as "redacted"; anything else not empty (a
// bare word, a name with "=" and nothing after it) may itself be the secret, and shows as
// "redacted" whole.
void appendRedactedItem(std::string& out, std::string_view item) {
  if (item.empty()) return;
  const std::size_t eq = item.find('=');
  if (eq != std::string_view::npos && eq + 1 < item.size()) out += item.substr(0, eq + 1);
  out += "redacted";
}

// A path (or what stands before the query of a refused target) with each parameter, from a
// ";" to the next ";" or "/", redacted as appendRedactedItem shows it; its plain segments stay.
std::string redactPathParameters(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t semicolon = std::min(path.find(';', i), path.size());
    out += path.substr(i, semicolon - i);
    if (semicolon == path.size()) break;
    out += ';';
    const std::size_t end = std::min(path.find_first_of(";/", semicolon + 1), path.size());
    appendRedactedItem(out, path.substr(semicolon + 1, end - semicolon - 1));
    i = end;
  }
  return out;
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool percentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); i++) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return false;
    const int hi = textutil::hexDigit(in[i + 1]);
    const int lo = textutil::hexDigit(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool blankOrControl(std::string_view s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

std::optional<BridgeURL> parseBridgeURL(std::string_view text) {
  BridgeURL u;
  u.text = std::string(text);
  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0 || !isAlpha(text[0])) return std::nullopt;
  for (char c : text.substr(0, sep))
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  u.scheme = lowerASCII(text.substr(0, sep));

  const std::size_t authBegin = sep + 3;
  std::size_t authEnd = text.find_first_of("/?#", authBegin);
  if (authEnd == std::string_view::npos) authEnd = text.size();
  std::string_view authority = text.substr(authBegin, authEnd - authBegin);
  u.queryBegin = std::min(text.find_first_of("?#", authEnd), text.size());

  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    u.hasUserInfo = true;
    u.userInfoBegin = authBegin;
    u.userInfoEnd = authBegin + at;
    const std::string_view info = authority.substr(0, at);
    const std::size_t colon = info.find(':');
    if (!percentDecode(info.substr(0, colon), u.user)) return std::nullopt;
    if (colon != std::string_view::npos && !percentDecode(info.substr(colon + 1), u.password)) return std::nullopt;
    authority = authority.substr(at + 1);
  }

  std::string_view portText;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    u.host = std::string(authority.substr(1, close - 1));
    u.bracketed = true;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      portText = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    u.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (u.host.empty() || blankOrControl(u.host)) return std::nullopt;
  if (u.host.find('[') != std::string::npos || u.host.find(']') != std::string::npos) return std::nullopt;

  if (!portText.empty()) {
    unsigned long port = 0;
    for (char c : portText) {
      if (!isDigit(c)) return std::nullopt;
      port = port * 10 + static_cast<unsigned long>(c - '0');
      if (port > 65535) return std::nullopt;
    }
    u.port = static_cast<std::uint16_t>(port);
  } else {
    u.port = u.scheme == "http" ? 80 : u.scheme == "https" ? 443 : 0;
  }
  return u;
}

bool isLoopbackURL(const BridgeURL& url) {
  if (url.scheme != "http" && url.scheme != "https") return false;
  if (lowerASCII(url.host) == "localhost" && !url.bracketed) return true;
  const std::optional<netaddr::Address> a = netaddr::parseAddress(url.host);
  if (!a) return false;  // names, zones, short or other spellings
  if (a->v4 != !url.bracketed) return false;  // dotted IPv4 unbracketed, IPv6 only in brackets
  if (a->isV4Mapped()) return a->v4Bytes()[0] == 127;
  for (int i = 0; i < 15; i++)
    if (a->bytes[static_cast<std::size_t>(i)] != 0) return false;
  return a->bytes[15] == 1;
}

std::string redactURLForEvidence(const BridgeURL& url) {
  const std::string_view text = url.text;
  std::string out;
  if (url.hasUserInfo)
    out = std::string(text.substr(0, url.userInfoBegin)) + kRedacted +
          redactPathParameters(text.substr(url.userInfoEnd, url.queryBegin - url.userInfoEnd));
  else
    out = redactPathParameters(text.substr(0, url.queryBegin));
  return out + redactQueryAndFragment(text.substr(url.queryBegin));
}

std::string redactQueryAndFragment(std::string_view tail) {
  std::string out;
  bool fragment = false;
  std::size_t i = 0;
  while (i < tail.size()) {
    const char separator = tail[i];  // "?", "&" or "#"
    if (separator == '#') fragment = true;
    out += separator;
    const std::size_t end = std::min(tail.find_first_of(fragment ? "&" : "&#", i + 1), tail.size());
    appendRedactedItem(out, tail.substr(i + 1, end - i - 1));
    i = end;
  }
  return out;
}

std::string redactTargetText(std::string_view text) {
  if (text.empty()) return "";
  const std::optional<BridgeURL> url = parseBridgeURL(text);
  if (!url) return "redacted";
  // The path starts where the authority ends: after the user information, at the first "/",
  // "?" or "#" after it.
  const std::size_t hostBegin = url->hasUserInfo ? url->userInfoEnd + 1 : text.find("://") + 3;
  const std::size_t pathBegin = std::min(text.find_first_of("/?#", hostBegin), text.size());
  if (text.find('@', pathBegin) == std::string_view::npos) return redactURLForEvidence(*url);
  // An "@" after the authority may end a password written with a "/", "?", "#" or "@"
  // unescaped: what was read as host and port may be its user and the password's head, and
  // the rest its tail. Only the scheme is shown.
  return std::string(text.substr(0, text.find("://"))) + "://redacted/redacted";
}

}  // namespace kezcli
