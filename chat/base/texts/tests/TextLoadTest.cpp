// The tables are built when the module that carries them is loaded and released when it is
// unloaded. Under AddressSanitizer the leak check proves the release: once the module is unmapped,
// nothing points at memory its tables still held, so every cell not destroyed shows up as a leak.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TEXTS_HAVE_LEAK_CHECK 1
#endif

namespace {

using TableBytesFn = std::size_t (*)(int);
using TextFn = std::size_t (*)(int, int, int, char*, std::size_t);

struct Module
{
    void* handle = nullptr;
    TableBytesFn tableBytes = nullptr;
    TextFn text = nullptr;

    std::string lookup(int aLookup, int aRow, int aLanguage) const
    {
        char buffer[512];
        const std::size_t size = text(aLookup, aRow, aLanguage, buffer, sizeof buffer);
        EXPECT_LT(size, sizeof buffer);
        return buffer;
    }
};

Module open(const char* aPath)
{
    Module module;
    module.handle = dlopen(aPath, RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr) {
        ADD_FAILURE() << dlerror();
        return module;
    }
    module.tableBytes = reinterpret_cast<TableBytesFn>(dlsym(module.handle, "probeTableBytes"));
    module.text = reinterpret_cast<TextFn>(dlsym(module.handle, "probeText"));
    EXPECT_NE(module.tableBytes, nullptr);
    EXPECT_NE(module.text, nullptr);
    return module;
}

#ifdef TEXTS_HAVE_LEAK_CHECK
// Leak detection can be switched off at run time; the leak checks then prove nothing.
bool leakDetectionOn()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return options == nullptr || std::strstr(options, "detect_leaks=0") == nullptr;
}
#endif

// True once the module is no longer mapped: its static destructors have run.
bool isUnloaded(const char* aPath)
{
    void* handle = dlopen(aPath, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return true;
    }
    dlclose(handle);
    return false;
}

TEST(TextTablesLoading, EveryTableIsBuiltAtLoadAndReadable)
{
    Module module = open(TEXTS_PROBE);
    ASSERT_NE(module.handle, nullptr);
    for (int table = 0; table < 7; ++table) {
        EXPECT_GT(module.tableBytes(table), 0u) << "table " << table;
    }
    EXPECT_EQ(module.lookup(0, 1, 1), "Vuoi abbandonare la sessione?");
    EXPECT_EQ(module.lookup(1, 1, 0), "?You created the group?");
    EXPECT_EQ(module.lookup(2, 3, 1), "Utente o password errati");
    EXPECT_EQ(module.lookup(3, 11, 5), "TLS connection problem(TBT)");
    EXPECT_EQ(dlclose(module.handle), 0);
}

TEST(TextTablesLoading, UnloadReleasesEveryCellAndReloadBuildsThemAgain)
{
    for (int round = 0; round < 2; ++round) {
        Module module = open(TEXTS_PROBE);
        ASSERT_NE(module.handle, nullptr);
        EXPECT_EQ(module.lookup(0, 406, 4), "الخادم") << "round " << round;
        ASSERT_EQ(dlclose(module.handle), 0);
        ASSERT_TRUE(isUnloaded(TEXTS_PROBE)) << "the module stayed mapped, its tables were not released";
    }
#ifdef TEXTS_HAVE_LEAK_CHECK
    if (leakDetectionOn()) {
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
#endif
}

#ifdef TEXTS_HAVE_LEAK_CHECK
// The control for the test above: a module that keeps an allocation past its unload is caught.
TEST(TextTablesLoadingDeathTest, LeakCheckSeesMemoryAModuleLeftBehind)
{
    if (!leakDetectionOn()) {
        GTEST_SKIP() << "leak detection is switched off";
    }
    EXPECT_EXIT(
        {
            Module module = open(TEXTS_LEAKING_PROBE);
            if (module.handle == nullptr || dlclose(module.handle) != 0 || !isUnloaded(TEXTS_LEAKING_PROBE)) {
                _exit(2);
            }
            _exit(__lsan_do_recoverable_leak_check() != 0 ? 1 : 0);
        },
        testing::ExitedWithCode(1), "");
}
#endif

} // namespace
