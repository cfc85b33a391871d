#!/usr/bin/env python3
"""Self-test of check-folder-includes.py: which includes and tables it lets through and which it reports."""

import contextlib
import importlib.util
import io
import os
import shutil
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "check-folder-includes.py")
SOURCES = os.path.join(HERE, "..", "src")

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


def check(src):
    """(exit status, what it printed) of the check run on `src`."""
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        status = checker.main([SCRIPT, src])
    return status, printed.getvalue()


class SmallTree(unittest.TestCase):
    def check_with(self, changes):
        with tempfile.TemporaryDirectory() as src:
            files = dict(FILES)
            files.update(changes)
            for path, text in files.items():
                if text is None:
                    continue
                os.makedirs(os.path.join(src, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(src, path), "w", encoding="utf-8") as out:
                    out.write(text)
            return check(src)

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
            "a folder two libraries list": (
                {"libraries.txt": TABLE.replace("    Side\n", "    Side Low\n")},
                "folder Low/ is listed by low and by side"),
            "a listed folder without sources": (
                {"libraries.txt": TABLE + "library gone on low\n    Gone\n"},
                "folder Gone/ is listed for gone but holds no sources"),
            "a library on no library": (
                {"libraries.txt": TABLE.replace("library side on low", "library side on lower")},
                "side builds on lower, which is no library"),
            "a circle of folders": (
                {"High/Inner/Detail.h": '#include "High/Top.h"\n'},
                "circle: High <-> High/Inner"),
        }
        for name, (changes, report) in cases.items():
            with self.subTest(name):
                status, output = self.check_with(changes)
                self.assertEqual(status, 1, output)
                self.assertIn(report, output.splitlines())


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
    unittest.main()
