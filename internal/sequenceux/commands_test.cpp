// The fixed command texts: one spelling, two separator forms, and the digest bound into the
// two commands that carry it.
#include "internal/sequenceux/commands.h"

#include <gtest/gtest.h>

#include "internal/textutil/textutil.h"

namespace sequenceux {
namespace {

// Covers both script roots, a text without separators, whose placeholder must survive, and the
// empty text.
TEST(FixedCommands, TwoBackslashFormDoublesEachSeparatorOnly) {
  struct Case {
    const char* command;
    const char* two;
  } cases[] = {
      {kApplyCommand, ".\\\\tools\\\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root ."},
      {commands::kCandidateScope, ".\\\\workshop\\\\tools\\\\tavrin-era69-scope-package.ps1"},
      {"no separators <id>", "no separators <id>"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(twoBackslashes(c.command), c.two);
    // The One form has to give the text back unchanged.
    EXPECT_EQ(withBackslashes(c.command, Backslashes::One), c.command);
  }
}

// Every fixed text is written once in the one-backslash form: a doubled separator here would
// print four backslashes in the two-backslash form.
TEST(FixedCommands, WrittenInTheOneBackslashFormWithTheRootDot) {
  // The list is kept by hand, so a new fixed text is checked here only once it is added. The
  // digest-bound commands appear by their heads, which already hold the separators and the root
  // option.
  const char* const all[] = {
      commands::kCandidateScope, commands::kOperatorApprovalWorksheet, commands::kOperatorApprovalVerify,
      commands::kOperatorScopeNative, commands::kOperatorApprovalApplyNative, commands::kReadyGateNative,
      commands::kLiveReadonlyCanary, commands::kEra72FinalVerifier, commands::kOperatorApprovalInputsFillHead,
      commands::kOperatorScopeNativeFlagsShaBoundHead,
  };
  for (const char* c : all) {
    SCOPED_TRACE(c);
    const std::string s = c;
    EXPECT_EQ(s.find("\\\\"), std::string::npos);
    EXPECT_TRUE(textutil::hasPrefix(s, ".\\tools\\tavrinctl.exe sequence ") ||
                textutil::hasPrefix(s, ".\\workshop\\tools\\tavrin-era69-"));
    // Compares two truths: a tavrinctl command must carry the root option, and a workshop script
    // must not.
    EXPECT_EQ(textutil::hasPrefix(s, ".\\tools\\"), s.find(" --root .") != std::string::npos);
  }
}

// Pins the full text of both digest-bound commands, one in each separator form, so a changed
// option, blank or order shows up.
TEST(FixedCommands, DigestBoundCommands) {
  const std::string digest = "4b68ab3847feda7d6c62c1fbcbeebfa35eab7351ed5e78f4ddadea5df64b8015";
  EXPECT_EQ(inputsFillCommand(digest, Backslashes::One),
            ".\\tools\\tavrinctl.exe sequence era69-operator-approval-inputs-fill-freeze --root . "
            "--candidate-scope-sha256 " +
                digest +
                " --operator-approval-id <id> --guardian-validation-id <id> --quorum-id <id> --rollback-plan-id <id> "
                "--revocation-plan-id <id> --emergency-freeze-id <id> --approve --execute-switch "
                "--commit-approved-scope");
  // The placeholder goes in like a digest and keeps its angle brackets. The form is Two here, so
  // the separators in the head are doubled even though the header spells them once.
  EXPECT_EQ(scopeApproveFlagsCommand(kDigestPlaceholder, Backslashes::Two),
            ".\\\\tools\\\\tavrinctl.exe sequence era69-operator-scope-approve --root . --candidate-scope-sha256 "
            "<sha256> --operator-approval-id <id> --guardian-validation-id <id> --quorum-id <id> "
            "--rollback-plan-id <id> --revocation-plan-id <id> --emergency-freeze-id <id> --approve "
            "--execute-switch --commit-approved-scope");
}

}  // namespace
}  // namespace sequenceux
