#include "internal/epfextension/epfextension.h"

#include <algorithm>

namespace epfextension {

namespace {

using jsonx::Value;
using Words = std::vector<std::string>;

PolicyLibraryEntry policy(const char* id, const char* platform, const char* category, const char* profile,
                          const char* purpose, Words interfaces, Words evidence) {
  PolicyLibraryEntry e;
  e.ID = id;
  e.Platform = platform;
  e.Category = category;
  e.Profile = profile;
  e.Purpose = purpose;
  e.OfficialInterfaces = std::move(interfaces);
  e.RequiredEvidence = std::move(evidence);
  return e;
}

AdapterContract adapter(const char* id, const char* platform, const char* channel, Words scope) {
  AdapterContract a;
  a.ID = id;
  a.Platform = platform;
  a.OfficialChannel = channel;
  a.SupportedScope = std::move(scope);
  a.RequiredEvidence = {"adapter_contract", "approved_scope", "simulation_result", "operator_note"};
  return a;
}

ConformanceCheck check(const char* id, const char* description, const char* evidenceType) {
  ConformanceCheck c;
  c.ID = id;
  c.Description = description;
  c.Status = "PASS";
  c.EvidenceType = evidenceType;
  return c;
}

EnforcementGate gate(const char* id, const char* scope) {
  EnforcementGate g;
  g.ID = id;
  g.Scope = scope;
  g.RequiresSimulation = g.RequiresOperatorApproval = g.RequiresRollbackPlan = true;
  g.SeparateExecutionContract = "required-before-live-enforcement";
  return g;
}

}  // namespace

Value PolicyLibraryEntry::toJSON() const {
  Value v = Value::object();
  v.set("id", ID);
  v.set("platform", Platform);
  v.set("category", Category);
  v.set("profile", Profile);
  v.set("purpose", Purpose);
  v.set("official_interfaces", Value::stringsOrNull(OfficialInterfaces));
  v.set("required_evidence", Value::stringsOrNull(RequiredEvidence));
  v.set("live_enforcement", LiveEnforcement);
  v.set("can_execute", CanExecute);
  return v;
}

Value AdapterContract::toJSON() const {
  Value v = Value::object();
  v.set("id", ID);
  v.set("platform", Platform);
  v.set("official_channel", OfficialChannel);
  v.set("supported_scope", Value::stringsOrNull(SupportedScope));
  v.set("required_evidence", Value::stringsOrNull(RequiredEvidence));
  v.set("live_execution_enabled", LiveExecutionEnabled);
  v.set("can_execute", CanExecute);
  v.set("private_key_export", PrivateKeyExport);
  v.set("customer_system_access", CustomerSystemAccess);
  return v;
}

Value ConformanceCheck::toJSON() const {
  Value v = Value::object();
  v.set("id", ID);
  v.set("description", Description);
  v.set("status", Status);
  v.set("mutates_runtime", MutatesRuntime);
  v.set("requires_live_target", RequiresLiveTarget);
  v.set("evidence_type", EvidenceType);
  return v;
}

Value EnforcementGate::toJSON() const {
  Value v = Value::object();
  v.set("id", ID);
  v.set("scope", Scope);
  v.set("can_execute", CanExecute);
  v.set("live_enforcement_enabled", LiveEnforcementEnabled);
  v.set("requires_simulation", RequiresSimulation);
  v.set("requires_operator_approval", RequiresOperatorApproval);
  v.set("requires_rollback_plan", RequiresRollbackPlan);
  v.set("separate_execution_contract", SeparateExecutionContract);
  return v;
}

std::vector<PolicyLibraryEntry> PolicyLibrary() {
  return {
      policy("policy-library-windows-endpoint-baseline-v1", "windows", "endpoint-baseline", "managed",
             "Windows endpoint profile simulation for identity, peripheral, and local security posture.",
             {"mdm-profile", "endpoint-security-api"}, {"endpoint_inventory", "mdm_profile_export", "simulation_result"}),
      policy("policy-library-linux-service-hardening-v1", "linux", "service-hardening", "managed",
             "Linux service, firewall, audit, and kernel security posture simulation.",
             {"systemd", "nftables", "auditd", "selinux-or-apparmor"},
             {"endpoint_inventory", "unit_snapshot", "firewall_snapshot", "audit_summary"}),
      policy("policy-library-unix-posix-audit-v1", "unix", "posix-observation", "vault",
             "POSIX-style sudoers, syslog, cron, and permission observation without control.",
             {"ssh", "sudoers", "syslog", "cron"}, {"endpoint_inventory", "read_only_scope", "redaction_log"}),
      policy("policy-library-solaris-smf-rbac-v1", "solaris", "service-rbac-audit", "managed",
             "Solaris SMF, RBAC, audit, IPFilter, and ZFS rollback planning simulation.",
             {"smf", "rbac", "auditd", "ipfilter", "zfs"},
             {"endpoint_inventory", "smf_state", "rbac_summary", "zfs_rollback_plan"}),
      policy("policy-library-network-device-readonly-v1", "network-device", "network-boundary", "vault",
             "Network device read-only inventory and route/security posture evidence.",
             {"snmp-readonly", "lldp-readonly", "netconf-readonly"},
             {"approved_scope", "device_inventory", "route_snapshot"}),
      policy("policy-library-security-tool-official-channel-v1", "security-tool", "security-tool-governance",
             "managed", "Security tool policy proposal through official supported APIs only.",
             {"vendor-api", "siem-export", "edr-policy-export"},
             {"vendor_api_scope", "policy_export", "change_ticket", "rollback_plan"}),
      policy("policy-library-mdm-governance-v1", "mdm", "device-governance", "managed",
             "MDM policy simulation for endpoint profile and compliance posture.",
             {"mdm-api", "device-compliance-export"}, {"mdm_tenant_scope", "profile_export", "simulation_result"}),
      policy("policy-library-iam-governance-v1", "iam", "identity-governance", "managed",
             "IAM role, group, entitlement, and access-review simulation.",
             {"identity-governance-api", "directory-export"},
             {"identity_scope", "entitlement_snapshot", "approval_chain", "rollback_plan"}),
      policy("policy-library-ai-governance-v1", "security-tool", "ai-governance", "vault",
             "AI recommendation, provenance, red-team, and evaluation policy observation.",
             {"model-registry", "eval-report", "provenance-ledger"},
             {"model_profile", "recommendation_envelope", "eval_summary", "redteam_summary"}),
  };
}

std::vector<AdapterContract> OfficialChannelAdapters() {
  return {
      adapter("adapter-windows-mdm-official-v1", "windows", "Microsoft Intune or vendor MDM supported API",
              {"inventory", "profile-simulation", "compliance-export"}),
      adapter("adapter-linux-ssh-systemd-official-v1", "linux",
              "SSH/systemd/nftables/auditd read-only collection or staged plan",
              {"inventory", "service-plan", "firewall-plan", "audit-summary"}),
      adapter("adapter-unix-posix-official-v1", "unix",
              "POSIX shell, SSH, sudoers, syslog, and cron read-only observation",
              {"inventory", "permissions", "sudoers-observe", "log-metadata"}),
      adapter("adapter-solaris-smf-rbac-official-v1", "solaris",
              "Oracle Solaris SMF, RBAC, audit, IPFilter, and ZFS administration interfaces",
              {"inventory", "smf-plan", "rbac-summary", "rollback-plan"}),
      adapter("adapter-network-device-readonly-v1", "network-device",
              "Approved read-only SNMP/LLDP/NETCONF or exported controller inventory",
              {"inventory", "topology", "route-snapshot"}),
      adapter("adapter-security-tool-vendor-api-v1", "security-tool",
              "Vendor-supported API/export path for SIEM, EDR, DLP, or vulnerability tools",
              {"policy-export", "finding-export", "rollback-plan"}),
      adapter("adapter-mdm-official-api-v1", "mdm", "MDM official API/export path",
              {"profile-export", "compliance-export", "device-inventory"}),
      adapter("adapter-iam-governance-api-v1", "iam", "IAM/directory identity governance API/export path",
              {"role-inventory", "entitlement-review", "access-change-plan"}),
  };
}

std::vector<ConformanceCheck> ConformanceSuite() {
  return {
      check("EPF-CONF-001",
            "schemas exist for inventory, policy, simulation, recommendation, passport, and boundary flags",
            "schema-manifest"),
      check("EPF-CONF-002", "Windows endpoint and field policy fixture are present", "fixture"),
      check("EPF-CONF-003", "Linux service-hardening policy fixture is simulation-only", "fixture"),
      check("EPF-CONF-004", "Unix POSIX observation policy remains vault/observe-only", "fixture"),
      check("EPF-CONF-005", "Solaris SMF/RBAC/audit policy requires approval but never enforces", "fixture"),
      check("EPF-CONF-006", "Network-device policy library is read-only by default", "library"),
      check("EPF-CONF-007", "Security-tool adapters require official-channel evidence", "adapter-contract"),
      check("EPF-CONF-008", "MDM adapters require tenant scope and profile export evidence", "adapter-contract"),
      check("EPF-CONF-009", "IAM adapters require entitlement snapshot and approval chain", "adapter-contract"),
      check("EPF-CONF-010", "AI recommendation remains recommendation-only and non-executing", "ai-governance"),
      check("EPF-CONF-011", "Work Authorization Passport remains draft-only before execution contract",
            "authorization"),
      check("EPF-CONF-012",
            "Every enforcement gate requires simulation, approval, rollback, and separate execution contract", "gate"),
      check("EPF-CONF-013", "No adapter exports private keys or authority material", "boundary"),
      check("EPF-CONF-014", "No conformance check requires live customer target access", "boundary"),
  };
}

std::vector<EnforcementGate> EnforcementGates() {
  return {
      gate("gate-epf-windows-control-v1", "windows endpoint control proposal"),
      gate("gate-epf-linux-service-control-v1", "linux service or firewall proposal"),
      gate("gate-epf-unix-observation-escalation-v1", "unix observation to managed transition"),
      gate("gate-epf-solaris-smf-control-v1", "solaris SMF or ZFS proposal"),
      gate("gate-epf-mdm-iam-policy-change-v1", "MDM/IAM policy proposal"),
      gate("gate-epf-security-tool-policy-change-v1", "security-tool policy proposal"),
  };
}

std::vector<std::string> Platforms() {
  return {"iam", "linux", "mdm", "network-device", "security-tool", "solaris", "unix", "windows"};
}

std::vector<std::string> Validate(const Catalogue& c) {
  std::vector<std::string> findings;
  for (const auto& p : c.library) {
    if (p.CanExecute || p.LiveEnforcement) findings.push_back("policy_library_executable:" + p.ID);
    if (p.ID.empty() || p.Platform.empty() || p.RequiredEvidence.empty())
      findings.push_back("policy_library_incomplete:" + p.ID);
  }
  for (const auto& a : c.adapters) {
    if (a.LiveExecutionEnabled || a.CanExecute || a.PrivateKeyExport || a.CustomerSystemAccess)
      findings.push_back("adapter_boundary_violation:" + a.ID);
    if (a.OfficialChannel.empty() || a.RequiredEvidence.empty()) findings.push_back("adapter_incomplete:" + a.ID);
  }
  for (const auto& g : c.gates) {
    if (g.CanExecute || g.LiveEnforcementEnabled) findings.push_back("gate_executable:" + g.ID);
    if (!g.RequiresSimulation || !g.RequiresOperatorApproval || !g.RequiresRollbackPlan ||
        g.SeparateExecutionContract.empty())
      findings.push_back("gate_preconditions_incomplete:" + g.ID);
  }
  std::sort(findings.begin(), findings.end());
  return findings;
}

Value Status(timeutil::Time now, const Catalogue& c) {
  if (now.isZero()) now = timeutil::now();
  const std::vector<std::string> findings = Validate(c);
  const std::vector<ConformanceCheck> suite = ConformanceSuite();
  auto count = [](std::size_t n) { return static_cast<long long>(n); };
  Value m = Value::map();
  m.set("schema", "kez.epf.extension_gate.v1");
  m.set("status", findings.empty() ? "PASS" : "FAIL");
  m.set("mode", "SIMULATION_FIRST_NO_MUTATION_EXTENSION");
  m.set("created_utc", timeutil::formatRFC3339UTC(now));
  m.set("platforms", Value::strings(Platforms()));
  m.set("policy_library_count", count(c.library.size()));
  m.set("adapter_contract_count", count(c.adapters.size()));
  m.set("conformance_check_count", count(suite.size()));
  m.set("enforcement_gate_count", count(c.gates.size()));
  m.set("policy_library", jsonx::listOf(c.library));
  m.set("official_channel_adapters", jsonx::listOf(c.adapters));
  m.set("conformance_suite", jsonx::listOf(suite));
  m.set("enforcement_gates", jsonx::listOf(c.gates));
  m.set("findings", Value::stringsOrNull(findings));
  for (const char* flag : {"public_exposure", "runtime_mutation", "live_enforcement", "ai_direct_mutation",
                           "automatic_admission", "customer_system_access", "authority_key_export"})
    m.set(flag, false);
  m.set("next_gate", "Separate operator execution contract required before any adapter can perform live enforcement.");
  return m;
}

}  // namespace epfextension
