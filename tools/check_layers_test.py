#!/usr/bin/env python3
"""Cases for check_layers.py: each writes one file into an empty tree and expects the
checker to find exactly the broken include (or none)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# (file, include line, expected fault text or None)
CASES = [
    # downward and sideways edges that hold
    ("internal/evidencekit/sums.cpp", '#include "internal/jsonx/value.h"', None),
    ("internal/jsonx/reader.cpp", '#include "internal/textutil/textutil.h"', None),
    ("internal/sequenceux/gate.cpp", '#include "internal/evidencekit/stage.h"', None),
    ("internal/kezcli/result.h", '#include "internal/governancecommand/governance.h"', None),
    ("internal/kezcli/policy/policy.cpp", '#include "internal/kezcli/registry/registry.h"', None),
    ("cmd/tavrinctl/sequence.cpp", '#include "internal/sequenceux/ready_gate.h"', None),
    ("tests/kez_e2e_test.cpp", '#include "internal/kezcli/args.h"', None),
    ("fuzz/glob_fuzz.cpp", '#include "cmd/tavrinctl/shell.h"', None),
    ("internal/platform/platform_posix.cpp", "#include <sys/stat.h>", None),
    ("internal/platform/platform_windows.cpp", "#include <windows.h>", None),
    ("bench/zip_bench.cpp", "#include <zlib.h>", None),
    ("internal/sequenceux/helpers_test.cpp", '#include "internal/testsupport/tree.h"', None),
    ("internal/evidencekit/kit_testutil.h", '#include "internal/testsupport/testsupport.h"', None),
    ("internal/platform/platform_test.cpp", '#include "internal/testsupport/testsupport.h"', None),
    ("internal/testsupport/runner.cpp", '#include "internal/testsupport/tree.h"', None),
    ("internal/sequenceux/ready_gate.cpp", '#include "ready_gate.h"', None),
    # upward edges
    ("internal/platform/platform.cpp", '#include "internal/textutil/textutil.h"', "lower layer"),
    ("internal/jsonx/value.cpp", '#include "internal/evidencekit/evidencekit.h"', "lower layer"),
    ("internal/evidencekit/stage.cpp", '#include "internal/sequenceux/helpers.h"', "lower layer"),
    ("internal/evidencekit/stage.cpp", '#include "internal/newfamily/x.h"', "lower layer"),
    ("internal/sequenceux/evidence.cpp", '#include "cmd/tavrinctl/shell.h"', "lower layer"),
    ("internal/jsonx/reader.cpp", '#include "../evidencekit/evidencekit.h"', "lower layer"),
    # family to family, in both directions and for a family that does not exist yet
    ("internal/sequenceux/helpers.cpp", '#include "internal/governancecommand/rules.h"',
     "family sequenceux includes family governancecommand"),
    ("internal/governancecommand/tables.cpp", '#include "internal/kezcli/result.h"',
     "family governancecommand includes family kezcli"),
    ("internal/newfamily/stage.cpp", '#include "internal/sequenceux/helpers.h"',
     "family newfamily includes family sequenceux"),
    ("internal/kezcli/args_test.cpp", '#include "internal/sequenceux/helpers.h"',
     "family kezcli includes family sequenceux"),
    # program to program, component to outside
    ("cmd/kez/entry.cpp", '#include "cmd/tavrinctl/shell.h"', "program cmd/kez includes program"),
    ("internal/evidencekit/glob.cpp", '#include "tests/helpers.h"', "outside the components"),
    # test support outside tests
    ("internal/sequenceux/ready_gate.cpp", '#include "internal/testsupport/tree.h"', "tests only"),
    ("cmd/kez/entry.cpp", '#include "internal/testsupport/testsupport.h"', "tests only"),
    # libraries and the system reserved to their layer
    ("cmd/tavrinctl/main.cpp", "#include <windows.h>", "belongs to platform"),
    ("internal/sequenceux/evidence.cpp", "#include <sys/stat.h>", "belongs to platform"),
    ("internal/kezcli/run.cpp", "#  include <unistd.h>", "belongs to platform"),
    ("internal/jsonx/value.cpp", "#include <zlib.h>", "belongs to platform"),
]


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for path, line, expected in CASES:
            with self.subTest(path=path, line=line), tempfile.TemporaryDirectory() as root:
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full))
                with open(full, "w") as f:
                    f.write("// a file\n" + line + "\n")
                faults = check_layers.check(root)
                if expected is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(f"{path}:2: ", faults[0])
                    self.assertIn(expected, faults[0])

    def test_the_tree_keeps_its_layers(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        self.assertEqual(check_layers.check(root), [])


if __name__ == "__main__":
    unittest.main()
