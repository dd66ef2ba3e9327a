#include <gtest/gtest.h>
TEST(Decode, Builds) { SUCCEED(); }
