// The pilot's target URL: one parse of our own, shared by both builds, on which the loopback
// rule and the redaction work; the HTTP client is then given this parse's parts, never the
// text, so what is checked is exactly what is connected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kezcli {

struct BridgeURL {
  std::string text;         // as given
  std::string scheme;       // lower-cased
  bool hasUserInfo = false;  // "user[:password]@" before the host
  std::string user;         // percent-decoded
  std::string password;     // percent-decoded
  std::size_t userInfoBegin = 0;  // the user information's place in text
  std::size_t userInfoEnd = 0;
  std::string host;         // without the brackets of an IPv6 literal, as written
  bool bracketed = false;
  std::uint16_t port = 0;   // the given port, or 80 for http and 443 for https
  std::size_t queryBegin = 0;  // the place in text of the "?" or "#" after the authority, or its end
};

// "scheme://[user[:password]@]host[:port][/path][?query][#fragment]". Fails without a scheme
// or "://", without a host, with a blank or control byte in the host, with an unclosed "[",
// with a port that is not digits (or above 65535), or with a malformed percent escape in the
// user information. A scheme other than http or https parses; its port is then 0 unless given.
std::optional<BridgeURL> parseBridgeURL(std::string_view text);

// Scheme http or https, and a host that is localhost in any letter case or an address literal
// in 127.0.0.0/8 (four-part dotted decimal only), ::1 or IPv4-mapped 127.0.0.0/8; no zone.
// Names are never resolved.
bool isLoopbackURL(const BridgeURL& url);

// The text with its user information, if any, replaced by "redacted:redacted", each parameter
// of its path (";name=value" up to the next ";" or "/") redacted as a query item is, and its
// query and fragment as redactQueryAndFragment shows them: scheme, host, port and the path's
// plain segments stay.
std::string redactURLForEvidence(const BridgeURL& url);

// A query and fragment (text that starts with "?" or "#") with every value replaced: each part
// between "?", "&" and "#" (a "?" inside the fragment is no separator) keeps its name and "="
// and shows its value as "redacted"; a part without a value ("token" or "token=") may itself be
// the secret and shows as "redacted" whole. So "?access_token=abc&x=&y#frag" shows as
// "?access_token=redacted&redacted&redacted#redacted".
std::string redactQueryAndFragment(std::string_view tail);

// A target text as answers and evidence show it, whether it was refused or taken: only what
// parseBridgeURL read. A text that does not parse shows as "redacted" whole (an empty one stays
// empty); one that parses shows as redactURLForEvidence gives it, user information looked for
// in the authority alone, host and port as given, except that one holding an "@" after its
// authority shows as its scheme and "://redacted/redacted": a password written with a "/", "?",
// "#" or "@" unescaped ends the authority early, so that its user and head are read as host and
// port and its tail as path, query or fragment.
std::string redactTargetText(std::string_view text);

}  // namespace kezcli
