/*
 * Builds the audit event of a command; its identifier is a hash prefix, so equal route, trace and
 * decision give an equal identifier.
 */
#include "internal/kezcli/audit/audit.h"

#include "internal/platform/hashing.h"

namespace kezcli::audit {

Event Record(const policy::Decision& decision, const Request& request) {
  Event e;
  e.TraceID = request.Flag("trace-id");
  if (e.TraceID.empty()) e.TraceID = "local-trace";
  std::string input =
      request.Domain + ":" + request.Action + ":" + request.Resource + ":" + e.TraceID + ":" + decision.Word;
  // Reason, ticket and approval stay outside the hash.
  e.ID = "audit-" + platform::sha256Hex(input).substr(0, 16);
  e.Required = true;
  e.Reason = request.Flag("reason");
  e.Ticket = request.Flag("ticket");
  e.Approval = request.Flag("approval");
  return e;
}

}  // namespace kezcli::audit
