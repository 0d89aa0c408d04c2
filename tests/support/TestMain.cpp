/*
 * Runs all tests after pointing the user's folders and SANE into a temporary root.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testsupport::IsolateEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
