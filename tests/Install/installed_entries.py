#!/usr/bin/python3
"""The README's install line: `cmake --install BUILD --prefix PREFIX`, then `xdg-mime default`
for the link handler. The desktop entry and the bus service file must start the installed
executable by its full path, whatever the prefix (~/.local/bin is on PATH only from the next
login), and xdg-mime (xdg-utils, from scripts/install-deps.sh) must take the entry.

    installed_entries.py CMAKE BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

DESKTOP_ID = "com.wendelbrook.Wendelbrook.desktop"
SERVICE = "com.wendelbrook.Wendelbrook.service"


def exec_value(path):
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            if line.startswith("Exec="):
                return line[len("Exec="):].rstrip("\n")
    raise AssertionError("%s has no Exec line" % path)


def desktop_words(value):
    """Exec of a desktop entry, as a launcher splits it: the string's escapes first (\\\\ is
    one backslash), then the quoting rules, in which \\ escapes " ` $ and \\."""
    unescaped, index = [], 0
    while index < len(value):
        if value[index] == "\\" and index + 1 < len(value):
            unescaped.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[index + 1],
                                                                                      "\\" + value[index + 1]))
            index += 2
        else:
            unescaped.append(value[index])
            index += 1
    # Field codes come last: %u stays for the link, %% is one per cent sign.
    return [word if word == "%u" else word.replace("%%", "%") for word in shell_words("".join(unescaped))]


def shell_words(value):
    """Words as a shell splits them, which is what the desktop entry's quoting and the bus's
    service files follow: within double quotes a backslash escapes only " ` $ and itself."""
    words, word, quote, in_word, index = [], [], None, False, 0
    while index < len(value):
        char = value[index]
        if quote == "'":
            if char == "'":
                quote = None
            else:
                word.append(char)
        elif quote == '"':
            if char == "\\" and index + 1 < len(value) and value[index + 1] in '"`$\\':
                index += 1
                word.append(value[index])
            elif char == '"':
                quote = None
            else:
                word.append(char)
        elif char in " \t\n":
            if in_word:
                words.append("".join(word))
                word, in_word = [], False
        else:
            in_word = True
            if char in "'\"":
                quote = char
            elif char == "\\" and index + 1 < len(value):
                index += 1
                word.append(value[index])
            else:
                word.append(char)
        index += 1
    if quote:
        raise ValueError("no closing quotation")
    if in_word:
        words.append("".join(word))
    return words


def check(prefix, cmake, build_dir, failures):
    subprocess.run([cmake, "--install", build_dir, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    executable = os.path.join(prefix, "bin", "wendelbrook")
    if not os.access(executable, os.X_OK):
        failures.append("%s: no executable installed" % executable)
    for path, split, wanted in ((os.path.join(prefix, "share", "applications", DESKTOP_ID), desktop_words,
                                 [executable, "%u"]),
                                (os.path.join(prefix, "share", "dbus-1", "services", SERVICE),
                                 shell_words, [executable])):
        value = exec_value(path)
        try:
            words = split(value)
        except ValueError as error:
            words = "unsplittable (%s)" % error
        if words != wanted:
            failures.append("%s runs %r, not %r (Exec=%s)" % (path, words, wanted, value))


def main():
    cmake, build_dir = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        home = os.path.join(folder, "home")
        # A home folder may hold a space (and anything a file name may), where an unquoted
        # Exec would split the path in two.
        for prefix in (os.path.join(home, ".local"), os.path.join(folder, "Jo's $HOME \"Ann\" 100%", ".local")):
            check(prefix, cmake, build_dir, failures)

        # The README's second step, on a user's own folders.
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_DIRS="/usr/local/share:/usr/share")
        env.pop("XDG_CURRENT_DESKTOP", None)
        if not shutil.which("xdg-mime"):
            failures.append("xdg-mime is not installed: scripts/install-deps.sh must install xdg-utils")
        else:
            subprocess.run(["xdg-mime", "default", DESKTOP_ID, "x-scheme-handler/wendelbrook"], env=env, check=True)
            handler = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/wendelbrook"], env=env,
                                     check=True, capture_output=True, text=True).stdout.strip()
            if handler != DESKTOP_ID:
                failures.append("xdg-mime names %r as the link handler, not %r" % (handler, DESKTOP_ID))
        if not shutil.which("xdg-open"):
            failures.append("xdg-open is not installed: scripts/install-deps.sh must install xdg-utils")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
