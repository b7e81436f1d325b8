/*
 * Runs the address and network parsers over tables of literals and checks what they accept, what
 * they refuse and how ranges compare. An accepted address is rendered as hex over its 16 bytes, so
 * the test sees where an IPv4 value sits in the mapped form as well as its digits. The network
 * tests build their input through parseCIDR, so a parser failure shows there too. An ASSERT on the
 * parse result comes before the optional is dereferenced, and SCOPED_TRACE names the literal that
 * failed.
 */
#include "internal/netaddr/netaddr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Takes the high half of a byte first, so 0xc0 gives "c0" and an address comes out as 32
// lower-case digits without separators.
std::string hex(const netaddr::Address& a) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto b : a.bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(ParseAddress, AcceptedLiteralsAndTheirBytes) {
  struct Case {
    const char* text;
    bool v4;
    const char* bytes;
  };
  const Case cases[] = {
      {"192.168.7.1", true, "00000000000000000000ffffc0a80701"},
      {"0.0.0.0", true, "00000000000000000000ffff00000000"},
      {"255.255.255.255", true, "00000000000000000000ffffffffffff"},
      {"::", false, "00000000000000000000000000000000"},
      {"::1", false, "00000000000000000000000000000001"},
      {"fd00::", false, "fd000000000000000000000000000000"},
      {"2001:DB8::8:800:200C:417A", false, "20010db8000000000008080020 0c417a"},
      {"1:2:3:4:5:6:7:8", false, "00010002000300040005000600070008"},
      {"1::8", false, "00010000000000000000000000000008"},
      {"::ffff:192.168.7.0", false, "00000000000000000000ffffc0a80700"},
      {"1:2:3:4:5:6:1.2.3.4", false, "00010002000300040005000601020304"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = netaddr::parseAddress(c.text);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->v4, c.v4);
    std::string want = c.bytes;
    // Blanks in an expected value are dropped before comparing; the 2001:DB8 row holds one and
    // would otherwise be 33 characters against 32.
    want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
    EXPECT_EQ(hex(*a), want);
  }
}

TEST(ParseAddress, RefusedLiterals) {
  for (const char* text :
       {"", " 10.0.0.1", "10.0.0.1 ", "256.0.0.1", "10.0.0", "10.0.0.1.2", "10.0.0.01", "1e.0.0.1", "+1.0.0.1",
        "10..0.1", "host.example", "localhost", ":", ":::", "1:::2", "1::2::3", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7",
        "12345::", "g::1", "::1.2.3.4.5", "1.2.3.4::", "1:2:3:4:5:6:7:1.2.3.4", "fe80::1%eth0", "[::1]",
        "1::2:3:4:5:6:7:8"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(netaddr::parseAddress(text).has_value());
  }
}

TEST(ParseCIDR, PrefixRequiredAndBounded) {
  struct Case {
    const char* text;
    bool ok;
    int prefix;
  };
  // Rows with ok false carry a prefix of 0 that is not compared. The mapped row keeps 120 as
  // written, because an IPv6 spelling counts from bit 0.
  const Case cases[] = {
      {"10.0.0.0/8", true, 8},       {"10.1.2.3/24", true, 24},  {"0.0.0.0/0", true, 0},
      {"10.0.0.0/32", true, 32},     {"::/0", true, 0},          {"fd00::/8", true, 8},
      {"::ffff:192.168.7.0/120", true, 120},                     {"::1/128", true, 128},
      {"192.168.7.0", false, 0},     {"10.0.0.0/33", false, 0},  {"::/129", false, 0},
      {"10.0.0.0/", false, 0},       {"10.0.0.0/08", false, 0},  {"10.0.0.0/+8", false, 0},
      {"10.0.0.0/8/8", false, 0},    {"10.0.0.0 /8", false, 0},  {"/8", false, 0},
      {"10.0.0.0/1000", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto n = netaddr::parseCIDR(c.text);
    ASSERT_EQ(n.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(n->prefix, c.prefix);
    }
  }
}

TEST(Network, WithinComparesWholeRanges) {
  struct Case {
    const char* inner;
    const char* outer;
    bool within;
  };
  const Case cases[] = {
      {"10.1.2.3/24", "10.0.0.0/8", true},
      {"10.0.0.0/8", "10.0.0.0/8", true},
      {"10.0.0.0/1", "10.0.0.0/8", false},      // half the IPv4 space
      {"192.168.0.0/8", "192.168.0.0/16", false},
      {"172.31.0.0/16", "172.16.0.0/12", true},
      {"172.32.0.0/16", "172.16.0.0/12", false},
      {"172.16.0.0/11", "172.16.0.0/12", false},
      {"::ffff:192.168.7.0/120", "192.168.0.0/16", true},  // the mapped form is the same range
      {"::ffff:192.168.7.0/95", "192.168.0.0/16", false},
      {"192.168.7.0/24", "::ffff:192.168.0.0/112", true},
      {"fd00::/8", "10.0.0.0/8", false},
      {"10.255.255.255/32", "10.0.0.0/8", true},
      {"11.0.0.0/32", "10.0.0.0/8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.inner) + " in " + c.outer);
    auto inner = netaddr::parseCIDR(c.inner), outer = netaddr::parseCIDR(c.outer);
    ASSERT_TRUE(inner && outer);
    EXPECT_EQ(inner->within(*outer), c.within);
  }
}

TEST(Network, FirstClearsHostBits) {
  // Twelve bits keep the 10 and the upper half of the second byte; the 1 there lies in the lower
  // half, so it is cleared along with 2 and 3.
  auto n = netaddr::parseCIDR("10.1.2.3/12");
  ASSERT_TRUE(n);
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // further macro arguments.
  EXPECT_EQ(n->first().v4Bytes(), (std::array<std::uint8_t, 4>{10, 0, 0, 0}));
  // A /124 leaves four host bits, so the last byte 9 (binary 1001) becomes 0 while the 7 before it
  // stays.
  auto m = netaddr::parseCIDR("::ffff:192.168.7.9/124");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->first().isV4Mapped());
  EXPECT_EQ(m->first().v4Bytes(), (std::array<std::uint8_t, 4>{192, 168, 7, 0}));
}

}  // namespace
