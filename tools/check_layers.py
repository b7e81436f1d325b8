#!/usr/bin/env python3
"""Checks every #include of the tree against the layers.

    platform -> utilities -> kit -> engines -> families -> programs

A component may include its own headers and those of any lower layer, never a higher one;
a family never includes another family (except the edges listed in FAMILY_EDGES); a program
never includes another program. Headers of the operating system and of the third-party
libraries belong to the components listed in RESERVED_HEADERS. Test support is included only
by tests (files whose name says test or fixture, and the tests/, fuzz/ and bench/ folders).

Usage: check_layers.py [root]   (prints each broken edge; exit status 1 if there is one)
"""
import os
import re
import sys

# Layer of each component below the families; every other internal/<name> is a family.
LAYERS = {
    "platform": 0,
    "textutil": 1, "timeutil": 1, "jsonx": 1, "flagset": 1, "netaddr": 1,
    "evidencekit": 2,
    "testsupport": 2,  # beside the kit: builds evidence trees for the tests of every layer
    # Engines over the kit that several families run on (a family may include them; an engine
    # never includes a family).
    "stagegate": 2.5, "evidencerules": 2.5, "consolegate": 2.5,
}
FAMILY = 3
PROGRAM = 4
OUTSIDE = 5  # end-to-end tests, fuzz targets, benchmarks: may include any component

# The allowed family -> family edges, with the reason. Nothing else crosses between families.
FAMILY_EDGES = {
    # kez carries the governance commands in itself and answers them with their own words.
    ("kezcli", "governancecommand"),
    # kez's epf domain answers from the policy foundation's tables and records.
    ("kezcli", "epf"),
    # ... and hands its extension, pre-execution, policy, real-execution, controlled-execution and
    # certification verbs to their packages.
    ("kezcli", "epfextension"), ("kezcli", "epfpreexecution"), ("kezcli", "epfpolicy"),
    ("kezcli", "epfrealexecution"), ("kezcli", "epfcontrolledexecution"), ("kezcli", "epfenforcementcert"),
    # Readiness records are made from the extension catalogue's adapter contracts.
    ("epfpreexecution", "epfextension"),
    # The real-execution manifest carries the command core's eleven boundary flags.
    ("epfrealexecution", "governancecommand"),
    # The Era22 final plans follow the soak status, and the final sequence runs the soak,
    # recovery and closeout audits in memory for the same root and time.
    ("era22final", "era22soak"), ("era22final", "recoveryproof"), ("era22final", "era22closeout"),
    # The controlled execution manifest carries the command core's eleven boundary flags too.
    ("epfcontrolledexecution", "governancecommand"),
}

# Headers that only the listed components may include (by the path written in <...>).
RESERVED_HEADERS = [
    (re.compile(r"^(gcrypt|gpg-error|zlib|windows|winbase|io|direct|shlobj|shellapi)\.h$"),
     {"platform", "testsupport"}),
    (re.compile(r"^(unistd|fcntl|dirent|signal|spawn|poll|termios|pwd|grp|dlfcn)\.h$"),
     {"platform", "testsupport"}),
    (re.compile(r"^sys/"), {"platform", "testsupport"}),
]
# Folders that may use the libraries directly: a benchmark compares against them.
RESERVED_EXEMPT = {"bench"}

SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc")
TOP_FOLDERS = ("internal", "cmd", "tests", "fuzz", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def component_of(rel):
    """(component name, layer) of a path relative to the root, or None outside the tree."""
    parts = rel.split("/")
    if parts[0] == "internal" and len(parts) >= 3:
        name = parts[1]
        return name, LAYERS.get(name, FAMILY)
    if parts[0] == "cmd" and len(parts) >= 3:
        return "cmd/" + parts[1], PROGRAM
    if parts[0] in ("tests", "fuzz", "bench"):
        return parts[0], OUTSIDE
    return None


def is_test_file(rel):
    base = os.path.basename(rel).lower()
    return rel.split("/")[0] in ("tests", "fuzz", "bench") or "test" in base or "fixture" in base


def is_test_support(rel):
    return rel.startswith("internal/testsupport/")


def edge_fault(src, dst):
    """Why the include src -> dst (both relative paths) breaks the layers, or None."""
    s, d = component_of(src), component_of(dst)
    if s is None or d is None:
        return None
    (sname, slayer), (dname, dlayer) = s, d
    if is_test_support(dst):
        # The tests of every layer build their trees with it; nothing else may use it.
        return None if is_test_file(src) or is_test_support(src) else "test support is for tests only"
    if sname == dname or slayer == OUTSIDE:
        return None
    if dlayer == OUTSIDE:
        return f"{dname}/ is outside the components"
    if dlayer > slayer:
        return f"a lower layer ({sname}) includes a higher one ({dname})"
    if slayer == dlayer == FAMILY and (sname, dname) not in FAMILY_EDGES:
        return f"family {sname} includes family {dname}"
    if slayer == dlayer == PROGRAM:
        return f"program {sname} includes program {dname}"
    return None


def reserved_fault(src, header):
    s = component_of(src)
    if s is None or s[0] in RESERVED_EXEMPT:
        return None
    for pattern, owners in RESERVED_HEADERS:
        if pattern.search(header) and s[0] not in owners:
            return f"<{header}> belongs to {', '.join(sorted(owners))}"
    return None


def resolve(src, target):
    """The included file relative to the root: project paths first, then beside the source."""
    if target.split("/")[0] in TOP_FOLDERS:
        return os.path.normpath(target).replace(os.sep, "/")
    return os.path.normpath(os.path.join(os.path.dirname(src), target)).replace(os.sep, "/")


def sources(root):
    for top in TOP_FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if d != "corpus")
            for f in sorted(filenames):
                if f.endswith(SOURCE_EXT):
                    yield os.path.relpath(os.path.join(dirpath, f), root).replace(os.sep, "/")


def check(root):
    faults = []
    for src in sources(root):
        with open(os.path.join(root, src), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, target = m.groups()
                if kind == "<":
                    why = reserved_fault(src, target)
                else:
                    why = edge_fault(src, resolve(src, target))
                if why:
                    faults.append(f"{src}:{number}: includes {target}: {why}")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
