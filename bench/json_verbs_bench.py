#!/usr/bin/env python3
"""Whole-process timing of the two verbs that read one large JSON record.

Makes a topology manifest (indented, with some non-ASCII text) and one mission record, each
of about --mb megabytes, then times, in the same run and in alternation,

    tavrinctl topology digest --input <manifest>
    tavrinctl agent task list --dir <directory holding the mission>
    python3 -c 'import json,sys; json.load(open(sys.argv[1]))' <same file>

and prints for each verb the best wall time of --runs runs, its ratio to python's, and the
verb's peak resident memory against the file's size.

    python3 bench/json_verbs_bench.py [--tavrinctl build/cmd/tavrinctl/tavrinctl] [--mb 40] [--runs 5]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PYTHON_LOAD = "import json,sys; json.load(open(sys.argv[1]))"

CELLS = ["cell:core-control", "cell:home-lab", "cell:zürich-süd", "cell:são-paulo", "cell:edge-routing",
         "cell:recovery", "cell:東京-lab", "cell:fleet-expansion"]
ROLES = ["bridge_host", "cell_worker", "fleet_member", "runtime_peer", "observer", "audit_metrics", "gateway",
         "relay", "relay_forward_only", "recovery_spare"]
SHA = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"


def topology_manifest(target_bytes):
    """A manifest of as many nodes as reach the size, written indented as an operator would."""
    nodes = []
    size = 0
    i = 0
    while size < target_bytes:
        node = {
            "node_id": "node-%06d" % i,
            "cell_id": CELLS[i % len(CELLS)],
            "roles": [ROLES[i % len(ROLES)], ROLES[(i * 7 + 3) % len(ROLES)]],
            "capabilities": ["runtime.peer.v1", "observe.v1", "fleet.member.v1", "note: é—ü %d" % (i % 97)],
            "peers": ["node-%06d" % ((i + k * 13 + 1) % 100000) for k in range(6)],
            "runtime_sha": SHA,
            "source_allowed": False,
            "forward_only": i % 5 == 0,
            "control_authority": False,
            "payload_mutation": False,
            "direct_apply_allowed": False,
        }
        nodes.append(node)
        # Written at the third level of indentation: four spaces more on each of its 25 lines.
        size += len(json.dumps(node, indent=2, ensure_ascii=False).encode()) + 4 * 25 + 2
        i += 1
    doc = {
        "manifest_version": "tavrin.topology.manifest.v1",
        "federation_id": "federation-bench",
        "trust_domain": "tavrin.example",
        "region_id": "région-nord",
        "topology_gate": "gate10",
        "runtime_sha": SHA,
        "public_exposure_approved": False,
        "bridge_control_approved": False,
        "ai_direct_apply_approved": False,
        "nodes": nodes,
    }
    return json.dumps(doc, indent=2, ensure_ascii=False) + "\n"


def mission(target_bytes):
    """One mission record, as `agent task create` writes it, with a long task graph."""
    tasks = []
    size = 0
    i = 0
    agents = ["agente-orchestrator", "agente-guardian", "agente-evidence"]
    while size < target_bytes:
        task = {
            "task_id": "task-%07d" % i,
            "agent_id": agents[i % 3],
            "output_kind": ["Proposal", "GuardianVerdict", "EvidenceNote"][i % 3],
            "purpose": "collect read-only evidence for step %d and hand it to the guardian" % i,
        }
        tasks.append(task)
        # Written at the fourth level: six spaces more on each of its 6 lines.
        size += len(json.dumps(task, indent=2).encode()) + 6 * 6 + 2
        i += 1
    doc = {
        "schema": "tavrin.agent.mission.v1",
        "mission_id": "mission-0123456789ab",
        "goal": "keep the fleet's evidence current",
        "scope": "lab",
        "allowed_agents": sorted(agents),
        "task_graph": {"schema": "tavrin.agent.taskgraph.v1", "mission_id": "mission-0123456789ab", "tasks": tasks},
        "guardian_review_required": True,
        "operator_status": "PENDING_OPERATOR_REVIEW",
        "runtime_mutation": False,
        "network_mutation": False,
        "node_admission": False,
        "public_exposure": False,
    }
    return json.dumps(doc, indent=2) + "\n"


def run(argv):
    """Wall time and processor time in seconds and peak resident memory in bytes of one process."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    cpu = usage.ru_utime + usage.ru_stime
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("%s exited %d: %s" % (" ".join(argv), proc.returncode, err))
    return elapsed, cpu, usage.ru_maxrss * 1024


def generate(kind, path, target):
    """Writes one record; run in a process of its own, so that the timing process stays small
    (a child's peak memory counts what it shares with its parent before it starts the program)."""
    subprocess.run([sys.executable, os.path.abspath(__file__), "--generate", kind, path, str(target)], check=True)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--generate":
        make = topology_manifest if sys.argv[2] == "topology" else mission
        with open(sys.argv[3], "w", encoding="utf-8") as f:
            f.write(make(int(sys.argv[4])))
        return 0
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tavrinctl", default=os.path.join(TOP, "build", "cmd", "tavrinctl", "tavrinctl"))
    ap.add_argument("--mb", type=float, default=40)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    target = int(args.mb * 1000 * 1000)

    with tempfile.TemporaryDirectory(prefix="tavrin-json-bench-") as tmp:
        manifest = os.path.join(tmp, "topology.json")
        generate("topology", manifest, target)
        missions = os.path.join(tmp, "missions")
        os.mkdir(missions)
        mission_file = os.path.join(missions, "mission-0123456789ab.json")
        generate("mission", mission_file, target)

        cases = [
            ("topology digest", [args.tavrinctl, "topology", "digest", "--input", manifest], manifest),
            ("agent task list", [args.tavrinctl, "agent", "task", "list", "--dir", missions], mission_file),
        ]
        print("cores: %d, runs: %d (best of each)" % (os.cpu_count(), args.runs))
        for name, verb, path in cases:
            size = os.path.getsize(path)
            python = [sys.executable, "-c", PYTHON_LOAD, path]
            verb_wall, verb_cpu, py_wall, py_cpu, peaks = [], [], [], [], []
            for _ in range(args.runs):
                wall, cpu, peak = run(verb)
                verb_wall.append(wall)
                verb_cpu.append(cpu)
                peaks.append(peak)
                wall, cpu, _ = run(python)
                py_wall.append(wall)
                py_cpu.append(cpu)
            ratio = min(verb_wall) / min(py_wall)
            print("%s (file %.1f MB)" % (name, size / 1e6))
            print("  wall:      verb %.3f s  python json.load %.3f s  ratio %.2fx"
                  % (min(verb_wall), min(py_wall), ratio))
            print("  processor: verb %.3f s  python json.load %.3f s  ratio %.2fx"
                  % (min(verb_cpu), min(py_cpu), min(verb_cpu) / min(py_cpu)))
            print("  peak memory: %.1f MB, %.2fx the file" % (max(peaks) / 1e6, max(peaks) / size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
