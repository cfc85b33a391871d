// The web-app window's program (see UI/WebShell/WebShellProcess.h): started by the
// application when the window opens, it ends when the window closes.

#include "Platform/ChildProgramEnd.h"
#include "Platform/MemoryRelease.h"
#include "UI/WebShell/Window/WebShellWindowProcess.h"

int main(int argc, char *argv[])
{
    MemoryRelease::configureAllocator();
    const int status = WebShellWindowProcess::main(argc, argv);
    ChildProgramEnd::over();
    return status;
}
