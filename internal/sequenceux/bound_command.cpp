/*
 * Builds the fill command for a digest and six identifiers, and tests whether a given command has
 * exactly that form. Both directions use the same head, option table and tail, so a change of
 * wording reaches the two together. The test eats the command from the front, piece by piece,
 * until only the tail may remain.
 */
#include "internal/sequenceux/bound_command.h"

#include "internal/sequenceux/commands.h"
#include "internal/textutil/textutil.h"

namespace sequenceux {

namespace {

// The blanks around each option are the only separators in the command. The order must stay that
// of the values in boundFillCommand.
const char* const kIdentifierOptions[] = {" --operator-approval-id ", " --guardian-validation-id ", " --quorum-id ",
                                          " --rollback-plan-id ",     " --revocation-plan-id ",     " --emergency-freeze-id "};
const char* const kTail = " --approve --execute-switch --commit-approved-scope";

// Blanks, quotes, semicolons and angle brackets fall outside this set, so an unfilled "<id>" is
// refused.
bool identifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// Takes the literal text from the front of rest.
bool take(std::string_view& rest, std::string_view literal) {
  if (!textutil::hasPrefix(rest, literal)) return false;
  rest.remove_prefix(literal.size());
  return true;
}

// Takes a non-empty run of identifier bytes from the front of rest.
bool takeIdentifier(std::string_view& rest) {
  std::size_t n = 0;
  while (n < rest.size() && identifierByte(rest[n])) ++n;
  if (n == 0) return false;
  rest.remove_prefix(n);
  return true;
}

}  // namespace

std::string boundFillCommand(std::string_view digest, const FillIdentifiers& ids) {
  const std::string* values[] = {&ids.operatorApprovalID, &ids.guardianValidationID, &ids.quorumID,
                                 &ids.rollbackPlanID,     &ids.revocationPlanID,     &ids.emergencyFreezeID};
  std::string s = std::string(commands::kOperatorApprovalInputsFillHead) + std::string(digest);
  for (int i = 0; i < 6; ++i) s += kIdentifierOptions[i] + *values[i];
  return s + kTail;
}

bool commandBoundTo(std::string_view command, std::string_view digest) {
  if (digest.empty()) return false;
  std::string_view rest = textutil::trimSpace(command);
  if (!take(rest, commands::kOperatorApprovalInputsFillHead) || !take(rest, digest)) return false;
  for (const char* option : kIdentifierOptions)
    if (!take(rest, option) || !takeIdentifier(rest)) return false;
  // Equality, not a prefix test, refuses text appended after the last switch.
  return rest == kTail;
}

}  // namespace sequenceux
