// The audit event of a decided command. It lives only in the answer; nothing is written.
#pragma once

#include <string>

#include "internal/kezcli/context.h"
#include "internal/kezcli/policy/policy.h"

namespace kezcli::audit {

struct Event {
  std::string ID;  // "audit-" and 16 hexadecimal digits
  bool Required = true;
  std::string Reason;
  std::string Ticket;
  std::string Approval;
  std::string TraceID;  // the trace-id flag, or "local-trace"
};

Event Record(const policy::Decision& decision, const Request& request);

}  // namespace kezcli::audit
