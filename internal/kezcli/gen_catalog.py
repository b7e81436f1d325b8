#!/usr/bin/env python3
"""Writes catalog_data.cpp, the command catalogue of kez, from the table below.

The build does not run this script: edit the table, run it once
(python3 internal/kezcli/gen_catalog.py) and commit both files.

Table form: a "# base" or "# expansion" line starts a list; each domain is one line
"name | safety mode | verbs in order, separated by blanks", followed by one indented
line holding its purpose sentence. A fourth part "secrets" marks a domain of secrets: one whose
words carry secret material (a secret's value, a key, a token, a credential, a certificate's
key), so that kez shows none of its value words.
"""

import os
import sys

TABLE = """
# base
access | approval-gated | grant deny revoke list explain
    Grant, deny, revoke, list, and explain access to governed resources.
admin | approval-gated | status maintenance freeze unlock audit
    Inspect administrative status and stage maintenance, freeze, unlock, and audit actions.
agent | approval-gated | create list get update delete start stop pause resume inspect logs memory permissions
    Create, inspect, operate, pause, and retire governed AI agents with their logs, memory, and permissions.
ai | read-only | status observe recommend explain journal verify
    Observe AI status, recommendations, explanations, and journals as read-only evidence.
approval | approval-gated | request list approve reject revoke
    Request, list, approve, reject, and revoke operator approvals.
audit | read-only | status log list get inspect search verify export report replay seal prove
    Inspect, search, verify, export, replay, seal, and prove audit records.
backup | approval-gated | create list restore verify export
    Create, list, restore, verify, and export backups.
bridge | approval-gated | create list get update delete enable disable pause resume inspect validate test sync status logs metrics verify simulate conformance evidence evidence-freeze approval-request pilot-packet private-lab-pilot admission-candidate admission-install rotate-keys revoke
    Connect governed protocols, systems, organizations, models, and devices.
capability | approval-gated | declare list get grant deny revoke verify
    Declare, grant, deny, revoke, and verify capabilities of actors and agents.
catalog | read-only | list get verify
    Inspect the approved local kez command catalog for refactor inventory and governance review.
cell | dry-run-first | list get create update suspend verify recover
    Create, update, suspend, verify, and recover cells of the platform.
cert | approval-gated | issue renew revoke verify list inspect | secrets
    Issue, renew, revoke, verify, list, and inspect certificates.
certification | approval-gated | list revoke verify
    List, verify, and revoke certifications.
certify | read-only | model agent node fleet bridge
    Review certification evidence for models, agents, nodes, fleets, and bridges.
compliance | read-only | check report export evidence
    Check compliance and report and export its evidence.
console | read-only | snapshot freeze
    Render local operator console snapshots from verified KEZ command and evidence outputs.
control | approval-gated | status observe propose authorize attest repair freeze
    Observe the control plane and stage proposals, authorizations, attestations, repairs, and freezes.
core | approval-gated | status init bootstrap upgrade validate reconcile reset
    Inspect core platform status and stage initialization, bootstrap, upgrade, reconciliation, and reset.
credentials | approval-gated | list bind rotate revoke verify redact | secrets
    List, bind, rotate, revoke, verify, and redact credentials.
deploy | dry-run-first | plan apply rollback status history validate destroy
    Plan, apply, validate, roll back, and destroy deployments as dry-run plans first.
discovery | read-only | enable disable scan list inspect
    Enable, disable, scan, list, and inspect discovered assets.
edge | dry-run-first | status profile join verify quarantine inspect
    Profile, join, verify, quarantine, and inspect edge sites.
emergency | approval-gated | stop freeze isolate recover unlock
    Stop, freeze, isolate, recover, and unlock under explicit approval.
entity | approval-gated | list get create admit grant revoke verify
    Create, admit, grant, revoke, and verify governed entities.
envelope | approval-gated | create sign verify inspect replay reject
    Create, sign, verify, inspect, replay, and reject command envelopes.
epf | read-only | status profiles inventory policy simulate recommend approval passport extension adapters conformance gate preexecution approval-packet final-gate real-execution real-execution-gate real-execution-packet adapter-sign-target adapter-certify certify-adapter certified-adapter controlled-execution controlled-rollback closeout
    Model Davidavova Razizo Rezoru inventory, profiles, simulation, AI recommendations, approvals, passports, extension gates, pre-execution packets, real-execution gates, certified enforcement adapter gates, private controlled execution, rollback, and closeout.
events | read-only | watch
    Watch the platform event stream.
evidence | read-only | collect list get verify export
    Collect, list, get, verify, and export evidence.
expand | dry-run-first | plan apply validate rollback status
    Plan, apply, validate, and roll back platform expansion as dry-run plans first.
first-run | local-only | status run verify-install create-orchestrator add-node add-bridge simulate-discovery request-approval execute-approved evidence
    Guide a new Windows seed through install verification, local orchestrator creation, node and bridge staging, discovery simulation, operator approval, and approved-action dry-run evidence.
fleet | dry-run-first | create list get update delete inspect status scale rollout rollback upgrade drain quarantine recover
    Create, inspect, scale, roll out, roll back, upgrade, drain, quarantine, and recover fleets.
fsm | approval-gated | status inspect transition validate rollback history
    Inspect state machines and stage transitions, validations, and rollbacks with their history.
governance | read-only | status init validate enforce audit report actor model agent capability trust policy risk recommendation evidence approval quorum revoke tool memory federation certify conformance scenario
    Inspect governance authority state, models, policy, risk, evidence, and revocation plans.
guardrail | dry-run-first | create list get update delete test enforce simulate
    Create, test, enforce, and simulate guardrails.
health | read-only | check report
    Check and report platform health.
identity | approval-gated | create list get update revoke rotate verify | secrets
    Create, update, rotate, verify, and revoke identities.
inference | approval-gated | run test trace explain block approve
    Run, test, trace, explain, block, and approve model inferences.
key | approval-gated | generate import export list rotate revoke verify | secrets
    Generate, import, export, list, rotate, revoke, and verify keys.
logs | read-only | tail export
    Tail and export logs.
media | approval-gated | status observe relay-plan route-score freeze verify
    Observe media paths and stage relay plans, route scores, freezes, and verification.
membership | read-only | list get verify digest drift quorum
    List, verify, digest, and check drift and quorum of memberships.
metrics | read-only | watch
    Watch platform metrics.
micronode | dry-run-first | create list get update delete start stop restart attach detach scale logs metrics inspect
    Create, start, stop, scale, attach, detach, and inspect micronodes with their logs and metrics.
model | approval-gated | register list get update delete deploy undeploy evaluate benchmark certify revoke
    Register, evaluate, benchmark, deploy, undeploy, certify, and revoke AI models.
network | dry-run-first | create list get update delete inspect validate heal map
    Create, inspect, validate, heal, and map networks.
node | dry-run-first | create list get update delete start stop restart drain cordon uncordon quarantine recover upgrade logs metrics inspect join attach detach authorize deauthorize approve reject
    Create, inspect, operate, admit, quarantine, and recover nodes.
orchestrator | approval-gated | status start stop restart inspect reconcile
    Inspect orchestrators and stage starts, stops, restarts, and reconciliation.
peer | approval-gated | add remove list verify trust untrust
    Add, remove, verify, trust, and untrust peers.
policy | dry-run-first | create list get update delete validate enforce simulate diff attach detach
    Create, validate, simulate, enforce, diff, attach, and detach policies.
region | approval-gated | add remove list inspect
    Add, remove, list, and inspect regions.
replica | approval-gated | create list promote demote sync
    Create, promote, demote, and sync replicas.
restore | approval-gated | plan simulate apply verify
    Plan, simulate, apply, and verify restores.
risk | read-only | assess score list explain
    Assess, score, list, and explain risks.
route | approval-gated | add remove list inspect
    Add, remove, list, and inspect routes.
routing | approval-gated | plan score propose attest rollback verify
    Plan, score, propose, attest, verify, and roll back routing changes.
schedule | approval-gated | create list get update delete enable disable
    Create, update, enable, disable, and delete schedules.
secret | approval-gated | set get list delete rotate seal unseal | secrets
    Set, get, rotate, seal, unseal, and delete secrets.
security | approval-gated | status scan harden report
    Inspect security status and stage scans, hardening, and reports.
session | approval-gated | list get revoke revoke-all | secrets
    List, inspect, and revoke operator sessions.
setup | approval-gated | init wizard validate check environment local production
    Install, initialize, validate, and prepare KEZ environments.
shard | approval-gated | create list rebalance migrate inspect
    Create, rebalance, migrate, and inspect shards.
simulate | read-only | policy deploy bridge workflow failure attack
    Simulate policies, deployments, bridges, workflows, failures, and attacks.
snapshot | approval-gated | create list get delete restore verify
    Create, restore, verify, and delete snapshots.
sync | dry-run-first | status snapshot diff plan verify restore
    Inspect sync status and stage snapshots, diffs, plans, verification, and restores.
task | approval-gated | create list get assign cancel retry approve reject escalate
    Create, assign, approve, reject, escalate, cancel, and retry tasks.
token | approval-gated | create list inspect revoke rotate | secrets
    Create, inspect, rotate, and revoke tokens.
traces | read-only | get
    Inspect traces.
trail | read-only | create list get verify export
    Create, verify, and export evidence trails.
transport | read-only | status inspect verify listeners mtls denials
    Inspect and stage transport fabric, listeners, mTLS posture, and denial-path verification without opening routes.
workflow | approval-gated | create list get update delete run pause resume cancel retry inspect logs
    Create, run, pause, resume, cancel, retry, and inspect workflows with their logs.
zone | approval-gated | create list get delete
    Create, list, get, and delete zones.
# expansion
alert | dry-run-first | create list get update delete test
    Create, test, and manage alert rules as dry-run definitions.
api | approval-gated | status expose revoke keys docs | secrets
    Inspect API status and stage exposure, key, documentation, and revocation changes.
artifact | approval-gated | build sign verify publish pull inspect revoke
    Build, sign, verify, publish, pull, inspect, and revoke release artifacts.
attestation | approval-gated | inspect verify sign export
    Inspect, verify, sign, and export attestations.
blueprint | dry-run-first | create list get render validate publish install
    Create, render, validate, publish, and install deployment blueprints as dry-run plans.
budget | dry-run-first | create list get update delete report
    Create, update, and report spending budgets as dry-run plans.
changelog | read-only | generate list get export
    Generate, list, and export changelogs from recorded changes.
channel | approval-gated | create list get update delete promote
    Create, update, promote, and delete release channels.
cost | read-only | report list get forecast
    Report, list, and forecast platform costs.
dataset | approval-gated | register list get validate evaluate revoke
    Register, validate, evaluate, and revoke datasets.
dev | local-only | init doctor scaffold validate
    Initialize, check, scaffold, and validate local development workspaces.
egress | approval-gated | create list get update delete validate
    Create, update, validate, and delete egress rules.
endpoint | approval-gated | create list get update delete test
    Create, update, test, and delete service endpoints.
eval | read-only | run list get report compare
    Run, list, report, and compare evaluations.
executor | approval-gated | create list get update delete run drain
    Create, update, run, drain, and delete executors.
extension | approval-gated | create list get validate publish revoke
    Create, validate, publish, and revoke extensions.
federation | approval-gated | inspect join leave verify report
    Inspect, join, leave, verify, and report on federations.
fixture | read-only | render list get validate
    Render, list, and validate test fixtures.
gateway | approval-gated | create list get update delete enable disable
    Create, update, enable, disable, and delete gateways.
group | approval-gated | create list get update delete add remove
    Create, update, and delete groups and add or remove their members.
hook | approval-gated | create list get update delete enable disable test
    Create, update, enable, disable, test, and delete hooks.
incident | approval-gated | open list get update close export
    Open, update, close, and export incidents.
ingress | approval-gated | create list get update delete validate
    Create, update, validate, and delete ingress rules.
job | dry-run-first | create list get run cancel retry logs
    Create, run, cancel, and retry jobs and read their logs.
knowledge | approval-gated | create list get update delete validate
    Create, update, validate, and delete knowledge entries.
limit | dry-run-first | create list get update delete report
    Create, update, delete, and report limits.
maintenance | approval-gated | create list get update delete start end
    Create, update, start, end, and delete maintenance windows.
manifest | dry-run-first | render validate apply diff plan export import lock
    Render, validate, diff, plan, apply, export, import, and lock manifests as dry-run plans first.
memory | read-only | inspect provenance verify export
    Inspect, verify, and export agent memory and its provenance.
mesh | dry-run-first | inspect join leave verify map
    Inspect, join, leave, verify, and map the service mesh.
migration | dry-run-first | plan diff apply rollback verify
    Plan, diff, apply, verify, and roll back migrations as dry-run plans first.
mock | dry-run-first | create list get run stop
    Create, run, stop, and list mock services.
module | dry-run-first | create list get install upgrade remove test
    Create, install, upgrade, test, and remove modules.
namespace | approval-gated | create list get update delete inspect
    Create, update, inspect, and delete namespaces.
org | approval-gated | create list get update delete inspect
    Create, update, inspect, and delete organizations.
package | dry-run-first | init install uninstall update list publish verify
    Initialize, install, update, uninstall, publish, and verify packages.
pipeline | dry-run-first | plan list get run pause resume verify
    Plan, run, pause, resume, and verify pipelines.
plugin | approval-gated | install uninstall list enable disable update verify inspect
    Install, enable, disable, update, verify, and uninstall plugins.
project | approval-gated | create list get update delete inspect
    Create, update, inspect, and delete projects.
prompt | dry-run-first | create list get update delete validate evaluate
    Create, update, validate, evaluate, and delete prompts.
provenance | read-only | inspect verify export graph
    Inspect, verify, export, and graph provenance records.
queue | dry-run-first | create list get pause resume drain inspect
    Create, pause, resume, drain, and inspect queues.
quota | dry-run-first | create list get update delete report
    Create, update, delete, and report quotas.
rbac | dry-run-first | list get diff validate bind unbind explain
    List, diff, validate, bind, unbind, and explain role-based access rules.
redteam | read-only | plan run report list
    Plan, run, list, and report red-team exercises.
registry | approval-gated | login logout push pull list get delete verify mirror sync | secrets
    Log in to, push to, pull from, verify, mirror, and sync artifact registries.
release | approval-gated | plan list get verify promote rollback
    Plan, verify, promote, and roll back releases.
resource | dry-run-first | create list get update delete describe inspect validate action
    Create, describe, inspect, validate, and act on declarative resources.
role | approval-gated | create list get update delete bind unbind
    Create, update, bind, unbind, and delete roles.
runbook | dry-run-first | create list get validate run
    Create, validate, and run runbooks.
runtime | approval-gated | status inspect start stop restart verify
    Inspect, start, stop, restart, and verify runtimes.
sandbox | dry-run-first | create list get run destroy
    Create, run, and destroy sandboxes.
sbom | read-only | generate inspect verify diff export
    Generate, inspect, verify, diff, and export software bills of materials.
schema | dry-run-first | create list get update delete validate migrate
    Create, update, validate, migrate, and delete schemas.
sdk | local-only | init generate validate publish
    Initialize, generate, validate, and publish SDKs locally.
service | approval-gated | create list get update delete expose revoke
    Create, update, expose, revoke, and delete services.
signature | approval-gated | sign verify inspect | secrets
    Sign, verify, and inspect signatures.
slo | read-only | create list get validate report
    Create, validate, and report service level objectives.
sovereignty | read-only | inspect report verify map
    Inspect, verify, map, and report data sovereignty.
supplychain | read-only | inspect verify report
    Inspect, verify, and report supply-chain evidence.
template | dry-run-first | create list get render validate publish
    Create, render, validate, and publish templates.
tenant | approval-gated | create list get update delete inspect
    Create, update, inspect, and delete tenants.
test | read-only | run list get report
    Run, list, and report tests.
tool | approval-gated | register list get validate firewall revoke
    Register, validate, firewall, and revoke agent tools.
usage | read-only | report list get export
    Report, list, and export platform usage.
user | approval-gated | create list get update delete disable enable
    Create, update, enable, disable, and delete users.
vector | approval-gated | create list get update delete query validate
    Create, update, query, validate, and delete vector indexes.
webhook | approval-gated | create list get update delete enable disable test logs
    Create, update, enable, disable, test, and delete webhooks and read their logs.
worker | dry-run-first | create list get start stop restart scale logs
    Create, start, stop, restart, and scale workers and read their logs.
"""

SAFETY_MODES = ("approval-gated", "read-only", "dry-run-first", "local-only")


def parse(table):
    lists = {"base": [], "expansion": []}
    current = None
    pending = None
    for raw in table.splitlines():
        if not raw.strip():
            continue
        if raw.startswith("# "):
            current = lists[raw[2:].strip()]
            continue
        if raw.startswith("    "):
            if pending is None:
                sys.exit("purpose line without a domain: " + raw)
            pending["purpose"] = raw.strip()
            current.append(pending)
            pending = None
            continue
        parts = [part.strip() for part in raw.split("|")]
        name, mode, verbs = parts[:3]
        marks = parts[3:]
        if mode not in SAFETY_MODES:
            sys.exit("unknown safety mode for %s: %s" % (name, mode))
        if marks not in ([], ["secrets"]):
            sys.exit("unknown mark for %s: %s" % (name, " | ".join(marks)))
        pending = {"name": name, "mode": mode, "verbs": verbs.split(), "secrets": marks == ["secrets"]}
    if pending is not None:
        sys.exit("domain without a purpose: " + pending["name"])
    return lists


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def ident(name):
    return "kVerbs_" + name.replace("-", "_")


def render(lists):
    lines = [
        "// Generated by gen_catalog.py from its table; edit the table and run the script again.",
        '#include "internal/kezcli/catalog_data.h"',
        "",
        "namespace kezcli::catalogdata {",
        "namespace {",
        "",
    ]
    for key in ("base", "expansion"):
        for d in lists[key]:
            verbs = ", ".join(c_string(v) for v in d["verbs"])
            lines.append("const char* const %s[] = {%s};" % (ident(d["name"]), verbs))
    lines += ["", "}  // namespace", ""]
    for key, array in (("base", "kBaseDomains"), ("expansion", "kExpansionDomains")):
        lines.append("const DomainRow %s[] = {" % array)
        for d in lists[key]:
            lines.append("    {%s, %s, %s, %s, %d, %s}," % (c_string(d["name"]), c_string(d["purpose"]),
                                                          c_string(d["mode"]), ident(d["name"]), len(d["verbs"]),
                                                          "true" if d["secrets"] else "false"))
        lines.append("};")
        lines.append("const std::size_t %sCount = sizeof(%s) / sizeof(%s[0]);" % (array, array, array))
        lines.append("")
    lines.append("}  // namespace kezcli::catalogdata")
    return "\n".join(lines) + "\n"


def main():
    lists = parse(TABLE)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "catalog_data.cpp"), "w", newline="\n") as f:
        f.write(render(lists))
    total = sum(len(d["verbs"]) for key in lists for d in lists[key])
    print("%d base and %d expansion domains, %d verbs" % (len(lists["base"]), len(lists["expansion"]), total))


if __name__ == "__main__":
    main()
