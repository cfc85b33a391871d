#include "support/TestBuild.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdlib>
#include <dlfcn.h>

namespace {

QString compiledIn()
{
    return QDir::cleanPath(QStringLiteral(WENDELBROOK_TEST_COMPILED_BUILD_DIR));
}

QString runsAgainst()
{
    const QString named = qEnvironmentVariable("WENDELBROOK_TEST_APP_BUILD");
    return named.isEmpty() ? compiledIn() : QDir::cleanPath(named);
}

// The sanitized pass preloads the sanitizers' runtime into these programs, which were built
// without it (the sanitized libraries they load need it first). What they start must not
// inherit it: the programs of the sanitized build link it themselves, and the others (the web
// engine's helpers, GStreamer's plugin scanner) were never meant to run under it.
std::string &preloadedRuntime()
{
    static std::string runtime;
    return runtime;
}

const bool preloadKeptFromChildren = [] {
    const char *runtime = std::getenv("WENDELBROOK_TEST_SANITIZER_RUNTIME");
    const char *preload = std::getenv("LD_PRELOAD");
    if (runtime && preload && qstrcmp(runtime, preload) == 0) {
        preloadedRuntime() = runtime;
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("WENDELBROOK_TEST_SANITIZER_RUNTIME");
    }
    return true;
}();

} // namespace

// Named at every test program's link, so that the initializer above is in each of them.
extern "C" const bool wendelbrook_test_build_anchor = preloadKeptFromChildren;

namespace TestBuild {

QString path(const QString &builtPath)
{
    const QString from = compiledIn();
    const QString to = runsAgainst();
    const QString cleaned = QDir::cleanPath(builtPath);
    if (from == to || !(cleaned == from || cleaned.startsWith(from + QLatin1Char('/'))))
        return cleaned;
    return to + cleaned.mid(from.size());
}

QString path(const char *builtPath)
{
    return path(QString::fromUtf8(builtPath));
}

QString programsFolder()
{
    return path(QCoreApplication::applicationDirPath());
}

QString helperProgram(const QString &name)
{
    return programsFolder() + QLatin1Char('/') + name;
}

std::vector<std::string> relaunchPrefix()
{
    const std::string &runtime = preloadedRuntime();
    if (runtime.empty())
        return {};
    return {"/usr/bin/env", "LD_PRELOAD=" + runtime, "WENDELBROOK_TEST_SANITIZER_RUNTIME=" + runtime};
}

bool sanitized()
{
    return dlsym(RTLD_DEFAULT, "__asan_init") != nullptr;
}

} // namespace TestBuild
