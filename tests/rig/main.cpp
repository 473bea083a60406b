#include <stdio.h>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Under Wine a crash loses whatever sits in a stdio buffer.
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
