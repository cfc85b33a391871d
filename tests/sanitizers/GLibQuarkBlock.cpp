// Linked into the programs that load GStreamer (the video program of a sanitized build and
// the test programs that load it); it does something only under the sanitizers' runtime.
//
// While it loads, GLib makes the first block of its quark table (2048 entries, 16 KiB), and
// when the table grows it drops that block on purpose, so that lookups need no lock.
// GStreamer's types take the table past that size. GLib ships without symbols: the frames
// that make the block have no names, and a suppression could only name the loader's call of
// the library's constructor, which would hide every leak made while any library loads, ours
// too. So that one block is told to LeakSanitizer instead: blocks of its size made while the
// libraries load are noted (the hook is set before any library's constructor runs), and the
// one that holds GLib's first quarks, read back through GLib itself, is left out of the check.
#include <algorithm>
#include <atomic>
#include <cstddef>

#include <dlfcn.h>

extern "C" {
// The sanitizers' runtime, where it is loaded (weak: the tests' own programs are compiled
// without it, and run with and without it).
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, std::size_t),
                                              void (*free_hook)(const volatile void *)) __attribute__((weak));
void __lsan_ignore_object(const void *block) __attribute__((weak));
}

namespace {

constexpr std::size_t kQuarkBlockSize = 2048 * sizeof(const char *);
constexpr int kNotedLimit = 32;

const volatile void *noted[kNotedLimit];
std::atomic<int> notedCount{0};
std::atomic<bool> librariesLoading{true};

void noteBlock(const volatile void *block, std::size_t size)
{
    if (size != kQuarkBlockSize || !librariesLoading.load(std::memory_order_relaxed))
        return;
    const int index = notedCount.fetch_add(1, std::memory_order_relaxed);
    if (index < kNotedLimit)
        noted[index] = block;
}

// A noted block freed meanwhile is not read later.
void forgetBlock(const volatile void *block)
{
    if (!librariesLoading.load(std::memory_order_relaxed))
        return;
    const int count = std::min(notedCount.load(std::memory_order_relaxed), kNotedLimit);
    for (int index = 0; index < count; ++index) {
        if (noted[index] == block)
            noted[index] = nullptr;
    }
}

void noteBlocksWhileLibrariesLoad(int, char **, char **)
{
    if (__sanitizer_install_malloc_and_free_hooks && __lsan_ignore_object)
        __sanitizer_install_malloc_and_free_hooks(noteBlock, forgetBlock);
}

// The executable's pre-initialisers run before the constructor of any library it loads.
[[gnu::section(".preinit_array"), gnu::used]] void (*const noteBlocksFirst)(int, char **,
                                                                            char **) = noteBlocksWhileLibrariesLoad;

// The executable's own constructors run after those of the libraries it loads.
[[gnu::constructor]] void ignoreGLibFirstQuarkBlock()
{
    librariesLoading.store(false);
    const int count = std::min(notedCount.load(), kNotedLimit);
    const char *const *quarkBlock = nullptr;
    using QuarkToString = const char *(*)(unsigned);
    const auto quarkToString = reinterpret_cast<QuarkToString>(dlsym(RTLD_DEFAULT, "g_quark_to_string"));
    const char *firstQuark = quarkToString ? quarkToString(1) : nullptr;
    for (int index = 0; index < count; ++index) {
        const auto *entries = const_cast<const char *const *>(static_cast<const char *const volatile *>(noted[index]));
        // The table's entry 0 is no quark; entry 1 is the first one made.
        if (firstQuark && entries && entries[0] == nullptr && entries[1] == firstQuark)
            quarkBlock = entries;
        // A pointer kept here would make the block reachable, and hide it should it leak.
        noted[index] = nullptr;
    }
    if (quarkBlock && __lsan_ignore_object)
        __lsan_ignore_object(const_cast<const char **>(quarkBlock));
}

} // namespace
