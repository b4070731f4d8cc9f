#include <gtest/gtest.h>
#include "sarray.h"
TEST(SArray, Placeholder) {}
