// The built-in reference data: three profiles, four endpoints and one policy per endpoint.
// Each function builds its list anew, so callers may change what they get.
#include "internal/epf/epf.h"

namespace epf {

// The ids are what a policy's Profile has to name, letter for letter, as profileExists compares
// with case.
std::vector<Profile> Profiles() {
  // All four leading parameters are strings, so swapped arguments compile without complaint; keep
  // to the order id, name, purpose, decision. The three Allows flags are not parameters and stay
  // false, so no built-in profile permits live enforcement, public exposure or direct AI action.
  auto profile = [](std::string id, std::string name, std::string purpose, std::string decision,
                    std::vector<std::string> evidence, std::vector<std::string> approvals) {
    Profile p;
    p.ID = std::move(id);
    p.Name = std::move(name);
    p.Purpose = std::move(purpose);
    p.DefaultDecision = std::move(decision);
    p.RequiredEvidence = std::move(evidence);
    p.RequiredApprovals = std::move(approvals);
    return p;
  };
  // Evidence and approvals are lists whose order is kept in the output. The vault profile asks for
  // an acknowledgement only, while the other two ask for operator approval and a rollback plan.
  return {
      profile("vault", "Vault", "Evidence, inventory, simulation, and recommendation only.", "OBSERVE_ONLY",
              {"endpoint_inventory", "policy_object", "simulation_result", "operator_note"},
              {"operator_acknowledgement"}),
      profile("managed", "Managed", "Controlled enforcement candidate requiring approval and rollback proof.",
              "REQUIRE_APPROVAL",
              {"endpoint_inventory", "policy_object", "simulation_result", "approval_record", "rollback_plan"},
              {"operator_approval", "change_ticket"}),
      profile("field-test", "Field-Test", "Time-boxed lab validation with explicit scope and failure bucket.",
              "REQUIRE_APPROVAL",
              {"endpoint_inventory", "policy_object", "simulation_result", "work_authorization_passport",
               "rollback_plan", "closeout_report"},
              {"operator_approval", "quorum_if_high_risk", "rollback_owner"}),
  };
}

// The helper fills in what all four endpoints share (schema, trust domain, cell, region and
// network scope), so a table entry holds only what differs.
std::vector<EndpointInventory> ReferenceInventory() {
  auto endpoint = [](std::string id, std::string host, std::string platform, std::string family, std::string mode,
                     std::map<std::string, std::string> labels, std::vector<std::string> controls,
                     std::string evidence) {
    EndpointInventory e;
    e.Schema = "kez.epf.endpoint_inventory.v1";
    e.EndpointID = std::move(id);
    e.Hostname = std::move(host);
    e.Platform = std::move(platform);
    e.OSFamily = std::move(family);
    // The modes used in the table are profile ids: field-test, managed and vault.
    e.ManagementMode = std::move(mode);
    e.TrustDomain = "kez.private.lab";
    e.Cell = "demo-cell";
    e.Region = "us-central";
    // Labels live in a std::map, so they come out sorted by key whatever order the table uses.
    e.Labels = std::move(labels);
    e.NetworkScopes = {"private-lab-only"};
    e.ObservedControls = std::move(controls);
    // Set for every endpoint and not offered as a parameter: an entry in this table cannot
    // authorise control.
    e.ControlAuthorized = false;
    e.EvidenceRefs = {std::move(evidence)};
    return e;
  };
  // Platform words and labels tie in with the target selectors in ReferencePolicies.
  // "platform=linux" with "role=runtime" fits the second endpoint alone, and "toolchain=solmetric"
  // with "role=field-technician" fits the first. When a label or platform is changed here, the
  // selector has to change with it. The platform words also feed the platforms list of the
  // foundation status.
  return {
      endpoint("endpoint-win-field-001", "field-laptop-001", "windows", "windows-client", "field-test",
               {{"role", "field-technician"}, {"toolchain", "solmetric"}},
               {"defender-observed", "intune-profile-observed", "usb-policy-simulated"},
               "fixtures/epf/windows_endpoint_inventory.json"),
      endpoint("endpoint-linux-ops-001", "ops-node-001", "linux", "linux-server", "managed",
               {{"role", "runtime"}, {"tier", "ops"}},
               {"systemd-observed", "nftables-observed", "auditd-observed", "selinux-or-apparmor-observed",
                "mtls-observed"},
               "fixtures/epf/linux_endpoint_inventory.json"),
      endpoint("endpoint-unix-ops-001", "unix-ops-001", "unix", "posix-unix", "vault",
               {{"role", "legacy-operations"}, {"tier", "ops"}},
               {"ssh-observed", "sudoers-observed", "syslog-observed", "cron-observed", "posix-permissions-observed"},
               "fixtures/epf/unix_endpoint_inventory.json"),
      endpoint("endpoint-solaris-ops-001", "solaris-ops-001", "solaris", "solaris", "managed",
               {{"role", "service-platform"}, {"tier", "ops"}},
               {"smf-observed", "rbac-observed", "auditd-observed", "ipfilter-observed", "zfs-observed"},
               "fixtures/epf/solaris_endpoint_inventory.json"),
  };
}

// One policy per endpoint, in the same order as ReferenceInventory. FoundationStatus keeps this
// order in its record lists, and its test expects it.
std::vector<PolicyObject> ReferencePolicies() {
  // The two flags at the end are mutating, then approval. In the table they always agree: each
  // rule that mutates also requires approval, and each rule that only observes, denies or
  // recommends has both false. A new mutating rule should keep to this.
  auto rule = [](std::string domain, std::string action, std::string effect, std::string resource, bool mutating,
                 bool approval) {
    // Filled by position, so the order must match the members of PolicyRule; the two booleans
    // could be swapped without a compile error. ApprovalGate, RollbackPlan and EvidencePlan below
    // are filled the same way.
    return PolicyRule{std::move(domain), std::move(action), std::move(effect), std::move(resource), mutating,
                      approval};
  };
  auto policy = [](std::string id, std::string name, std::string profile, std::vector<std::string> selectors,
                   std::vector<PolicyRule> rules, std::string approvalClass, bool ticket, std::string strategy,
                   std::vector<std::string> evidence) {
    PolicyObject p;
    p.Schema = "kez.epf.policy_object.v1";
    p.PolicyID = std::move(id);
    p.DisplayName = std::move(name);
    p.Profile = std::move(profile);
    // Must be one of the words of StateMachine; every reference policy starts at the second one.
    p.State = "SIMULATED";
    p.TargetSelectors = std::move(selectors);
    p.Rules = std::move(rules);
    // An operator and a quorum of 1 are fixed for all four policies. Only the class and the ticket
    // flag vary, and the ticket is waived for the vault policy alone.
    p.Approval = ApprovalGate{std::move(approvalClass), true, 1, ticket};
    p.Rollback = RollbackPlan{true, std::move(strategy)};
    // The final true marks the evidence as redacted, for every policy.
    p.Evidence = EvidencePlan{std::move(evidence), true};
    // A fixed text, not reckoned from the clock, so the policies are the same on every call. A
    // relative date would make records built from them differ from run to run.
    p.ExpiresUTC = "2026-07-05T00:00:00Z";
    return p;
  };
  // Domain and action together form the rule key that prohibitedAction tests, as in
  // "usb.allow_device_class" or "service.restart", so renaming either part can change how a rule
  // is judged. The Effect words in use are allow, deny and require_approval. Profiles must be ids
  // from Profiles(): field-test, managed, vault and managed, in that order. Edits here also reach
  // the ids, decisions and hashes that the foundation test compares with literals.
  return {
      policy("policy-solmetric-field-usb-managed-v1", "Solmetric field USB analyzer access", "field-test",
             {"toolchain=solmetric", "role=field-technician"},
             {rule("usb", "allow_device_class", "allow", "solmetric-analyzer", true, true),
              rule("network", "deny_public_scan", "deny", "public-internet", false, false),
              rule("ai", "recommend_only", "allow", "orrin-5-governed-profile", false, false)},
             "operator-field-test", true, "remove device class allowlist and restore prior endpoint profile",
             {"endpoint_inventory", "simulation_result", "operator_approval", "rollback_plan", "post_verify"}),
      policy("policy-linux-service-hardening-managed-v1", "Linux runtime service hardening review", "managed",
             {"platform=linux", "role=runtime"},
             {rule("service", "restart", "require_approval", "tavrin-hub", true, true),
              rule("firewall", "deny_public_scan", "deny", "0.0.0.0/0", false, false),
              rule("audit", "collect_metadata", "allow", "auditd-journal-summary", false, false),
              rule("ai", "recommend_only", "allow", "vessik-5-governed-profile", false, false)},
             "operator-managed-linux", true, "restore prior systemd unit drop-in and nftables snapshot",
             {"endpoint_inventory", "systemd_status", "firewall_snapshot", "simulation_result", "rollback_plan",
              "post_verify"}),
      policy("policy-unix-sudoers-audit-vault-v1", "Unix sudoers and syslog observation", "vault",
             {"platform=unix", "role=legacy-operations"},
             {rule("sudoers", "observe", "allow", "/etc/sudoers", false, false),
              rule("syslog", "collect_metadata", "allow", "auth-and-system-log-index", false, false),
              rule("cron", "inventory", "allow", "scheduled-task-metadata", false, false)},
             "operator-vault-observation", false,
             "discard observation package and revoke temporary read-only collection window",
             {"endpoint_inventory", "read_only_collection_scope", "simulation_result", "redaction_log"}),
      policy("policy-solaris-smf-audit-managed-v1", "Solaris SMF service governance review", "managed",
             {"platform=solaris", "role=service-platform"},
             {rule("smf", "restart", "require_approval", "svc:/application/tavrin-hub", true, true),
              rule("rbac", "observe", "allow", "profile-and-role-metadata", false, false),
              rule("audit", "collect_metadata", "allow", "auditd-summary", false, false),
              rule("zfs", "snapshot_plan", "require_approval", "rollback-dataset", true, true)},
             "operator-managed-solaris", true, "restore prior SMF manifest state and ZFS rollback point",
             {"endpoint_inventory", "smf_state", "rbac_summary", "simulation_result", "rollback_plan",
              "post_verify"}),
  };
}

// Order is part of the result: the list is written into the foundation status as it stands and the
// test compares it word for word. It runs from draft through approval and enforcement to
// observation, followed by expiry, the two rollback states and the archive. It is only a list of
// words; no transitions are defined here.
std::vector<std::string> StateMachine() {
  return {"DRAFT",    "SIMULATED", "PENDING_APPROVAL", "APPROVED",         "SCHEDULED",         "ENFORCED",
          "VERIFIED", "OBSERVED",  "EXPIRED",          "ROLLBACK_PENDING", "ROLLBACK_COMPLETE", "ARCHIVED"};
}

}  // namespace epf
