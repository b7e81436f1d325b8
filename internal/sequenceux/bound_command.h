// The one known form of the command an operator is shown to decide with: the fill of the
// pending approval inputs with a candidate digest and six identifiers. A command read back
// from a report is shown, or judged bound to a digest, only in exactly this form, so a
// planted report cannot slip another command before or after a real fill command.
#pragma once

#include <string>
#include <string_view>

namespace sequenceux {

// The six identifiers of a fill command, in their order.
struct FillIdentifiers {
  std::string operatorApprovalID, guardianValidationID, quorumID, rollbackPlanID, revocationPlanID,
      emergencyFreezeID;
};

// The fill command for the digest and identifiers, single backslashes, "--root .".
std::string boundFillCommand(std::string_view digest, const FillIdentifiers& ids);

// True when the command, trimmed, is exactly boundFillCommand(digest, ids) for some six
// identifiers, each a non-empty run of ASCII letters, digits, ".", "_" and "-" (single blanks,
// single backslashes). An empty digest binds nothing.
bool commandBoundTo(std::string_view command, std::string_view digest);

}  // namespace sequenceux
