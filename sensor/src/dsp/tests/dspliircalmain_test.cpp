#include <gtest/gtest.h>
TEST(DsplIir, Placeholder) {}
