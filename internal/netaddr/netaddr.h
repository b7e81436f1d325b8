// IP address and network literals: dotted IPv4, the usual IPv6 forms (with "::" and a
// trailing dotted IPv4 part, so IPv4-mapped addresses too), and networks in CIDR notation
// with a prefix length required. Only literals: nothing is ever looked up.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace netaddr {

struct Address {
  // The 16 bytes of the IPv6 form; an IPv4 address is kept in its IPv4-mapped form
  // (::ffff:a.b.c.d) with v4 set.
  std::array<std::uint8_t, 16> bytes{};
  bool v4 = false;  // written as dotted IPv4

  // Whether the 16 bytes are ::ffff:a.b.c.d (always so for a dotted IPv4 address).
  bool isV4Mapped() const;
  // The four IPv4 bytes of a v4 or IPv4-mapped address.
  std::array<std::uint8_t, 4> v4Bytes() const;
};

// An address literal: four decimal octets (0-255, no leading zeros, no other spelling), or
// an IPv6 address of eight groups of one to four hex digits, one "::" standing for one or
// more zero groups, the last 32 bits optionally in dotted IPv4 form. No zone, no brackets,
// no blanks.
std::optional<Address> parseAddress(std::string_view text);

struct Network {
  Address address;  // as written before the slash (host bits kept)
  int prefix = 0;   // 0-32 for an IPv4 address, 0-128 for an IPv6 one

  // The bits of the address counted over all 128 bits (an IPv4 prefix counts from bit 96).
  int prefix128() const { return address.v4 ? prefix + 96 : prefix; }
  // The first address of the network: the address with its host bits cleared.
  Address first() const;
  // Whether every address of this network lies inside the other (both compared in the
  // 128-bit form, so a dotted IPv4 network and its IPv4-mapped form are the same range).
  bool within(const Network& outer) const;
};

// "<address>/<prefix>": the prefix in decimal digits without a sign or leading zero, at most
// 32 after an IPv4 address and 128 after an IPv6 one.
std::optional<Network> parseCIDR(std::string_view text);

}  // namespace netaddr
