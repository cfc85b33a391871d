#!/usr/bin/env python3
"""Self-test of check-doc-links.py: which links and paths of a note it lets through and which it reports."""

import importlib.util
import os
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "check-doc-links.py")

spec = importlib.util.spec_from_file_location("check_doc_links", SCRIPT)
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

TREE = {
    "src/Platform/Desktop/SingleInstance.h": "",
    "src/main.cpp": "",
    "tests/Video/Session/tst_VideoSessionRelay.cpp": "",
    "tests/references/session/host.png": "",
    "docs/other.md": "# Other notes\n\n## The channel to a program\n\n```\n# not a heading\n```\n",
}

SOUND = {
    "link to a file": "[other](other.md)",
    "link to a heading": "[channel](other.md#the-channel-to-a-program)",
    "link to a heading of its own note": "[up](#the-note)",
    "link out of the tree": "[site](https://example.org/x)",
    "path in backticks": "`src/Platform/Desktop/SingleInstance.h`",
    "bare path": "(src/Platform/Desktop/)",
    "path with a glob": "`src/Platform/Desktop/Single*`",
    "source without its suffix": "tests/Video/Session/tst_VideoSessionRelay",
    "path ending a sentence": "see src/main.cpp.",
    "placeholder, its folder checked": "`tests/references/<group>/<name>.png`",
    "folder of src/ on its own": "`Platform/Desktop/`",
    "subfolder on its own": "`Desktop/`",
}

BROKEN = {
    "link to a missing file": ("[gone](gone.md)", "no such file"),
    "link to a missing heading": ("[x](other.md#not-there)", "no such heading"),
    "heading only in a code block": ("[x](other.md#not-a-heading)", "no such heading"),
    "missing path": ("`src/Platform/Gone.h`", "does not exist"),
    "missing bare path": ("in src/Networking/", "does not exist"),
    "placeholder in a missing folder": ("`tests/gone/<name>.png`", "does not exist"),
    "missing folder on its own": ("`Networking/Gone/`", "no folder"),
}


def run(body):
    with tempfile.TemporaryDirectory() as root:
        for path, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        with open(os.path.join(root, "docs", "note.md"), "w") as f:
            f.write("# The note\n\n" + body + "\n")
        return check.check(root)


class CheckDocLinks(unittest.TestCase):
    def test_sound_notes_pass(self):
        for case, body in SOUND.items():
            with self.subTest(case):
                self.assertEqual(run(body), [])

    def test_broken_notes_are_reported_where_they_are(self):
        for case, (body, reason) in BROKEN.items():
            with self.subTest(case):
                problems = run(body)
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith("docs/note.md:3: "), problems)
                self.assertIn(reason, problems[0])


if __name__ == "__main__":
    unittest.main()
