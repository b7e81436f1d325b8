/*
 * Checks the simulation on a small passing scope: which seed is admitted, how the journal refers
 * to it and where the creation time comes from. It also checks that both evidence writers refuse
 * an empty output directory. No case writes evidence files.
 */
#include <gtest/gtest.h>

#include "internal/discoveryadmission/discoveryadmission.h"

namespace {

namespace da = discoveryadmission;

// The seeds are deliberately not in alphabetical order of kind or address: a simulation that
// sorted by address would put "gw-01" first and fail the check on file order.
da::ScopePackage passScope() {
  da::ScopePackage p;
  p.schema = da::kScopeSchema;
  p.mode = "read_only";
  p.operator_approved = true;
  p.authorized_cidrs = std::vector<std::string>{"10.0.0.0/8"};
  p.read_only_protocols = std::vector<std::string>{"lldp"};
  p.authorized_asset_seed = std::vector<da::AssetSeed>{{"ap-03", "ap", "10.0.0.3"}, {"gw-01", "gateway", "10.0.0.1"}};
  return p;
}

timeutil::Time at(const char* text) {
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339(text, t));
  return t;
}

TEST(SimulateAdmission, FirstSeedInFileOrderIsAdmittedAtTheGivenTime) {
  const da::AdmissionReport r = da::SimulateAdmission(at("2026-06-22T04:05:34.9+02:00"), passScope());
  EXPECT_EQ(r.status, "PASS");
  // The offset of two hours is taken off and the fraction dropped, not rounded: 04:05:34.9+02:00
  // becomes 02:05:34Z.
  EXPECT_EQ(r.created_utc, "2026-06-22T02:05:34Z");
  EXPECT_EQ(r.registry.created_utc, r.created_utc);
  ASSERT_EQ(r.registry.assets.size(), 2u);
  EXPECT_EQ(r.registry.assets[0].asset_id, "ap-03");
  EXPECT_EQ(r.registry.assets[0].state, "admitted_read_only");
  EXPECT_EQ(r.registry.assets[1].state, "observed");
  // One allowed entry and five denials.
  ASSERT_EQ(r.journal.size(), 6u);
  EXPECT_EQ(r.journal[0].journal_id, "era99-allow-ap-03");
  for (const auto& j : r.journal) EXPECT_EQ(j.asset_id, "ap-03");
  EXPECT_EQ(r.registry.source_scope_digest_sha256, da::scopeDigest(passScope()));
}

TEST(SimulateAdmission, ClockWhenNoTimeIsGiven) {
  timeutil::setNowForTesting(at("2030-01-02T03:04:05Z"));
  const da::AdmissionReport r = da::SimulateAdmission(timeutil::Time{}, passScope());
  // The override is shared state, so it is reset right after the call and before the check,
  // keeping the set time from reaching later tests.
  timeutil::setNowForTesting(timeutil::Time{});
  EXPECT_EQ(r.created_utc, "2030-01-02T03:04:05Z");
}

TEST(WriteEvidence, EmptyOutputDirectoryOnlyIsRefused) {
  da::EvidenceBundle b;
  EXPECT_EQ(da::WriteScopeEvidence("", timeutil::Time{}, passScope(), b).text(), "output directory is required");
  EXPECT_EQ(da::WriteAdmissionEvidence("", timeutil::Time{}, passScope(), b).text(), "output directory is required");
}

}  // namespace
