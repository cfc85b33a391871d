#!/usr/bin/env python3
"""Self-test of check-folder-includes.py: which includes and tables it lets through and which it reports.

Each table is read as the build reads it, by src/ReadLibraries.cmake run as a script.

Usage: check-folder-includes-test.py [--cmake CMAKE] [unittest arguments]
"""

import argparse
import contextlib
import importlib.util
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "check-folder-includes.py")
SOURCES = os.path.join(HERE, "..", "src")
READER = os.path.join(SOURCES, "ReadLibraries.cmake")
CMAKE = shutil.which("cmake")

spec = importlib.util.spec_from_file_location("check_folder_includes", SCRIPT)
checker = importlib.util.module_from_spec(spec)
spec.loader.exec_module(checker)

TABLE = """\
# a comment
library low
    Low
library side on low
    Side
library high on low   # a comment after a line
    High High/Inner
program app app_main.cpp on high
"""

# The files of a small tree that passes: each includes only its own library and those below.
FILES = {
    "libraries.txt": TABLE,
    "app_main.cpp": '#include "High/Top.h"\n#include "Low/Base.h"\n',
    "Low/Base.h": "#pragma once\n#include <vector>\n",
    "Low/Base.cpp": '#include "Low/Base.h"\n#include "Generated.h"\n',
    "Side/Aside.h": '#include "Low/Base.h"\n',
    "High/Top.h": '#include "Low/Base.h"\n#include "High/Inner/Detail.h"\n',
    "High/Inner/Detail.h": "#pragma once\n",
    "High/Inner/View.qml": "Item {}\n",
}


def read_table(src, table):
    """Writes the JSON of `src`/libraries.txt to `table`; what the reader said if it could not."""
    read = subprocess.run([CMAKE, f"-DTABLE={os.path.join(src, 'libraries.txt')}", f"-DOUTPUT={table}",
                           "-P", READER], capture_output=True, text=True, check=False)
    # The reader's messages come wrapped over several lines.
    return None if read.returncode == 0 else " ".join(read.stderr.split())


def check(src):
    """(exit status, what it printed) of the check run on `src` and its table."""
    with tempfile.TemporaryDirectory() as build:
        table = os.path.join(build, "libraries.json")
        refused = read_table(src, table)
        if refused is not None:
            return "unread", refused
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            status = checker.main([SCRIPT, src, table])
    return status, printed.getvalue()


def plant(src, changes):
    """Writes the small tree, with `changes`, in `src`."""
    files = dict(FILES)
    files.update(changes)
    for path, text in files.items():
        if text is None:
            continue
        os.makedirs(os.path.join(src, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(src, path), "w", encoding="utf-8") as out:
            out.write(text)


class SmallTree(unittest.TestCase):
    def check_with(self, changes):
        with tempfile.TemporaryDirectory() as src:
            plant(src, changes)
            return check(src)

    def test_a_table_edited_since_the_build_read_it_fails(self):
        with tempfile.TemporaryDirectory() as src, tempfile.TemporaryDirectory() as build:
            plant(src, {})
            table = os.path.join(build, "libraries.json")
            self.assertIsNone(read_table(src, table))
            plant(src, {"libraries.txt": TABLE.replace("library side on low", "library side on high")})
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                status = checker.main([SCRIPT, src, table])
            self.assertEqual(status, 1)
            self.assertIn("libraries.txt changed since the build read it", printed.getvalue())

    def test_a_sound_tree_passes(self):
        self.assertEqual(self.check_with({}), (0, ""))

    def test_reported(self):
        cases = {
            "an include from a lower library into a higher one": (
                {"Low/Base.cpp": '#include "High/Top.h"\n'},
                "Low/Base.cpp (low) includes High/Top.h (high), which low does not build on"),
            "an include between libraries side by side": (
                {"Side/Aside.h": '#include "High/Inner/Detail.h"\n'},
                "Side/Aside.h (side) includes High/Inner/Detail.h (high), which side does not build on"),
            "a program including a library it is not linked with": (
                {"app_main.cpp": '#include "Side/Aside.h"\n'},
                "app_main.cpp (program app) includes Side/Aside.h (side), which program app does not build on"),
            "a subfolder is not its parent's": (
                {"libraries.txt": TABLE.replace("High High/Inner", "High")},
                "folder High/Inner/ holds sources but is in no library"),
            "a folder no library lists": (
                {"Stray/Loose.h": "#pragma once\n"},
                "folder Stray/ holds sources but is in no library"),
            "a file of no program beside the programs": (
                {"loose.cpp": "int x;\n"},
                "folder ./ holds sources but is in no library"),
            "a listed folder without sources": (
                {"libraries.txt": TABLE + "library gone on low\n    Gone\n"},
                "folder Gone/ is listed for gone but holds no sources"),
            "a circle of folders": (
                {"High/Inner/Detail.h": '#include "High/Top.h"\n'},
                "circle: High <-> High/Inner"),
        }
        for name, (changes, report) in cases.items():
            with self.subTest(name):
                status, output = self.check_with(changes)
                self.assertEqual(status, 1, output)
                self.assertIn(report, output.splitlines())

    def test_tables_the_build_cannot_read(self):
        # The reader stops the configuration at these; the check never sees them.
        cases = {
            "a folder two libraries list": (
                TABLE.replace("    Side\n", "    Side Low\n"), "libraries.txt:5: Low/ is listed for low and for side"),
            "a library on no library": (
                TABLE.replace("library side on low", "library side on lower"),
                "libraries.txt: side builds on lower, which is no library"),
            "a program on no library": (
                TABLE.replace("on high", "on higher"), "libraries.txt: app builds on higher, which is no library"),
            "a library on one listed after it": (
                TABLE.replace("library low", "library low on high"),
                "libraries.txt: low builds on high, which is listed after it"),
            "a library listed twice": (TABLE + "library side\n    Other\n", "libraries.txt:9: side is listed twice"),
            "a name the build cannot take": (TABLE.replace("library side", "library Side"),
                                             'libraries.txt:4: cannot read "library Side on low"'),
            "folders indented with a tab": (
                TABLE.replace("    Side", "\tSide"), 'libraries.txt:5: cannot read " Side"'),
            "folders before any library": ("    Low\n" + TABLE, 'libraries.txt:1: cannot read " Low"'),
            "a folder with a slash at its end": (
                TABLE.replace("    Side", "    Side/"), '"Side/" is not a folder of src/'),
            "a folder above src/": (TABLE.replace("    Side", "    ../Side"), '"../Side" is not a folder of src/'),
            "a program without its source": (
                TABLE.replace("program app app_main.cpp on high", "program app on high"),
                'libraries.txt:8: cannot read "program app on high"'),
        }
        for name, (table, report) in cases.items():
            with self.subTest(name):
                status, output = self.check_with({"libraries.txt": table})
                self.assertEqual(status, "unread", output)
                self.assertIn(report, output)


class PlantedInSources(unittest.TestCase):
    """An include planted in a copy of src/, checked against its own table."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.src = os.path.join(cls.directory.name, "src")
        shutil.copytree(SOURCES, cls.src, ignore=shutil.ignore_patterns("*.svg", "*.in"))

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def test_the_copy_passes(self):
        self.assertEqual(check(self.src), (0, ""))

    def test_includes_across_libraries_fail(self):
        planted = {
            "Logging/Logger.cpp": ("App/AppDelegate.h", "wendelbrook_base", "wendelbrook_core"),
            "Video/Process/Host/VideoEngineHost.cpp": (
                "Statistics/StatisticsManager.h", "wendelbrook_video", "wendelbrook_core"),
            # The video program's libraries stay off the network and the desktop session.
            "Video/VideoFrameScaling.cpp": ("Platform/Desktop/SingleInstance.h", "wendelbrook_video", "wendelbrook_app_base"),
            "Platform/PipeChannel.cpp": (
                "Networking/Transport/HttpTransport.h", "wendelbrook_base", "wendelbrook_app_base"),
            "UI/WebShell/Window/WebShellWindow.cpp": (
                "UI/WebShell/WebShellProcess.h", "wendelbrook_webshell", "wendelbrook_core"),
            "video_engine_main.cpp": (
                "UI/Menubar/Controller/MenubarController.h", "program wendelbrook-video", "wendelbrook_core"),
        }
        texts = {}
        try:
            for path, (target, _, _) in planted.items():
                with open(os.path.join(self.src, path), encoding="utf-8") as source:
                    texts[path] = source.read()
                with open(os.path.join(self.src, path), "a", encoding="utf-8") as out:
                    out.write(f'#include "{target}"\n')
            status, output = check(self.src)
        finally:
            for path, text in texts.items():
                with open(os.path.join(self.src, path), "w", encoding="utf-8") as out:
                    out.write(text)
        self.assertEqual(status, 1, output)
        for path, (target, unit, library) in planted.items():
            self.assertIn(f"{path} ({unit}) includes {target} ({library}), which {unit} does not build on",
                          output.splitlines())

if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--cmake", default=CMAKE)
    options, rest = parser.parse_known_args()
    CMAKE = options.cmake
    unittest.main(argv=[sys.argv[0]] + rest)
