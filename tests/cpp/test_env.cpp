// Every C++ test program starts with private home and settings folders, never the real ones,
// and knows where the build, the sources and the fixtures are. Set before main, so it holds
// however the program is started.
#include <cstdlib>

namespace {

struct TestEnvironment {
    TestEnvironment() {
        ::setenv("HOME", LF_TEST_HOME, 1);
        ::setenv("XDG_CONFIG_HOME", LF_TEST_HOME "/.config", 1);
        ::setenv("LUMENFOLD_HOME", LF_TEST_HOME "/lumenfold-home", 1);
        ::setenv("LF_BUILD_DIR", LF_TEST_BUILD_DIR, 1);
        ::setenv("LF_SOURCE_DIR", LF_TEST_SOURCE_DIR, 1);
        ::setenv("LF_FIXTURES", LF_TEST_FIXTURES, 1);
    }
};

const TestEnvironment environment;

}  // namespace
