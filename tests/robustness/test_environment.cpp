// Every discovered test runs with the whole test environment of the build
// (QX_TEST_ENV): each of its variables arrives with its value. The expected
// list is generated from the same CMake variable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestEnvironment.h"

TEST(TestEnvironment, EveryVariableOfTheBuildsTestEnvironmentArrives) {
    ASSERT_GE(sizeof(qxtestenv::kVariables) / sizeof(qxtestenv::kVariables[0]), 2u)
        << "the environment should name the options of both sanitizers";
    for (const char* entry : qxtestenv::kVariables) {
        SCOPED_TRACE(entry);
        const std::string assignment(entry);
        const size_t eq = assignment.find('=');
        ASSERT_NE(eq, std::string::npos);
        const char* value = std::getenv(assignment.substr(0, eq).c_str());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::string(value), assignment.substr(eq + 1));
    }
}
