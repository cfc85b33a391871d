#pragma once

// The test programs are compiled once, in the ordinary build, and run twice: against that
// build's libraries and against the sanitized build's (scripts/test.sh). What a test starts or
// loads (the executable, the web window's and the video programs, the helper programs, the
// stand-in camera plugin) must then come from the build whose libraries run: that build's
// folder is in WENDELBROOK_TEST_APP_BUILD, and both builds lay their files out alike.

#include <QString>

#include <string>
#include <vector>

namespace TestBuild {

// builtPath: a file or folder in the build the test program was compiled in; answers the same
// file in the build the test runs against.
QString path(const char *builtPath);
QString path(const QString &builtPath);

// A helper program (tests/**/prog_*.cpp) of the build the test runs against.
QString helperProgram(const QString &name);

// The folder of that build's test programs, where tests leave what they write for people.
QString programsFolder();

// What starts this same program again as it was started: the words to put before its path
// (the sanitizers' runtime preloaded again, when it was), or none.
std::vector<std::string> relaunchPrefix();

// Whether the sanitizers' runtime is in this process, whichever way it came: a check that
// measures the heap or needs free file descriptors means nothing under it.
bool sanitized();

} // namespace TestBuild
