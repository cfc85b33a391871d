// Linked into the sanitized web window's program, whose libraries unload modules of their own
// before exit (under OpenGL on the X display): what such a module allocated and left would
// reach the leak check at exit with frames in code no longer mapped, which no suppression can
// name. Here no library is unloaded, so what it keeps stays reachable from its own data, and
// each frame keeps its name.
// The program's own definition comes first in the dynamic linker's search order, so it is the
// one every library calls.
extern "C" int dlclose(void *)
{
    return 0;
}
