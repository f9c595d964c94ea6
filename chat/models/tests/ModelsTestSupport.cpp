#include "ModelsTestSupport.h"

namespace {
// Registered once per test executable, before gtest_main runs the tests.
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ModelsEnvironment);
} // namespace
