#include <gtest/gtest.h>

TEST(AreaBuilds, Links) { SUCCEED(); }
