#include <gtest/gtest.h>
TEST(DsplFir, Placeholder) {}
