// A module as ModuleEntry loads them, built three ways by tests/CMakeLists.txt: of this build,
// of another build, and from before modules said their build.

#include "Platform/ModuleEntry.h"

#if defined(TEST_MODULE_OWN_BUILD)
WENDELBROOK_MODULE_BUILD_ID()
#elif defined(TEST_MODULE_OTHER_BUILD)
extern "C" Q_DECL_EXPORT const char *wendelbrook_module_build_id()
{
    return "0.9.0-1-0123456789abcdef";
}
#endif

extern "C" Q_DECL_EXPORT int wendelbrook_test_module_answer()
{
    return 42;
}
