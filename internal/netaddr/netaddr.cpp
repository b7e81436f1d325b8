#include "internal/netaddr/netaddr.h"

#include <string>
#include <vector>

namespace netaddr {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal number of digits only, without a leading zero (but "0" itself), at most max.
std::optional<int> decimal(std::string_view s, int max) {
  if (s.empty() || s.size() > 3) return std::nullopt;
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

std::vector<std::string_view> splitAt(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::optional<std::array<std::uint8_t, 4>> parseV4(std::string_view s) {
  const auto parts = splitAt(s, '.');
  if (parts.size() != 4) return std::nullopt;
  std::array<std::uint8_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = decimal(parts[i], 255);
    if (!v) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(*v);
  }
  return out;
}

// Groups of one side of "::" (or of a whole address without one) into 16-bit values; a
// dotted IPv4 tail (allowed only where lastMayBeV4) adds two groups.
bool parseGroups(std::string_view side, bool lastMayBeV4, std::vector<std::uint16_t>& out) {
  if (side.empty()) return true;
  const auto parts = splitAt(side, ':');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    if (lastMayBeV4 && i + 1 == parts.size() && p.find('.') != std::string_view::npos) {
      auto v4 = parseV4(p);
      if (!v4) return false;
      out.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      out.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
      continue;
    }
    if (p.empty() || p.size() > 4) return false;
    std::uint16_t g = 0;
    for (char c : p) {
      int h = hexValue(c);
      if (h < 0) return false;
      g = static_cast<std::uint16_t>(g << 4 | h);
    }
    out.push_back(g);
  }
  return true;
}

std::optional<Address> parseV6(std::string_view s) {
  std::vector<std::uint16_t> head, tail;
  const std::size_t gap = s.find("::");
  if (gap == std::string_view::npos) {
    if (!parseGroups(s, true, head) || head.size() != 8) return std::nullopt;
  } else {
    if (s.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view left = s.substr(0, gap), right = s.substr(gap + 2);
    // A second colon run such as ":::" leaves an empty group on one side, which is refused.
    if (!parseGroups(left, false, head) || !parseGroups(right, true, tail)) return std::nullopt;
    if (head.size() + tail.size() > 7) return std::nullopt;
    head.resize(8 - tail.size(), 0);
    head.insert(head.end(), tail.begin(), tail.end());
  }
  Address a;
  for (std::size_t i = 0; i < 8; ++i) {
    a.bytes[2 * i] = static_cast<std::uint8_t>(head[i] >> 8);
    a.bytes[2 * i + 1] = static_cast<std::uint8_t>(head[i] & 0xff);
  }
  return a;
}

}  // namespace

bool Address::isV4Mapped() const {
  for (std::size_t i = 0; i < 10; ++i)
    if (bytes[i] != 0) return false;
  return bytes[10] == 0xff && bytes[11] == 0xff;
}

std::array<std::uint8_t, 4> Address::v4Bytes() const { return {bytes[12], bytes[13], bytes[14], bytes[15]}; }

std::optional<Address> parseAddress(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return parseV6(text);
  auto v4 = parseV4(text);
  if (!v4) return std::nullopt;
  Address a;
  a.v4 = true;
  a.bytes[10] = a.bytes[11] = 0xff;
  for (std::size_t i = 0; i < 4; ++i) a.bytes[12 + i] = (*v4)[i];
  return a;
}

namespace {

// The bytes with every bit after the first `keep` of the 128 cleared.
std::array<std::uint8_t, 16> masked(std::array<std::uint8_t, 16> bytes, int keep) {
  for (int i = 0; i < 16; ++i) {
    const int bitsHere = keep - 8 * i;  // network bits that fall into byte i
    if (bitsHere >= 8) continue;
    bytes[i] = bitsHere <= 0 ? 0 : static_cast<std::uint8_t>(bytes[i] & (0xff << (8 - bitsHere)));
  }
  return bytes;
}

}  // namespace

Address Network::first() const {
  Address a = address;
  a.bytes = masked(a.bytes, prefix128());
  return a;
}

bool Network::within(const Network& outer) const {
  // No larger than the outer network, and its first address shares the outer's network bits.
  const int bits = outer.prefix128();
  return prefix128() >= bits && masked(address.bytes, bits) == masked(outer.address.bytes, bits);
}

std::optional<Network> parseCIDR(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto address = parseAddress(text.substr(0, slash));
  if (!address) return std::nullopt;
  auto prefix = decimal(text.substr(slash + 1), address->v4 ? 32 : 128);
  if (!prefix) return std::nullopt;
  return Network{*address, *prefix};
}

}  // namespace netaddr
