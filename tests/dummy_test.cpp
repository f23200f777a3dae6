/*
 * Runs roamer once with a scripted draw and shows its output.
 */
#include "run_program.h"
#include <gtest/gtest.h>
using namespace testing_support;
TEST(Smoke, Runs) {
  auto r = runProgram(roamerPath(), {"1","100","100","0","10","0","0","0","N"}, {.env={randScript({0})}});
  EXPECT_EQ(r.status, 0) << r.err;
  // Printed even when the status check fails.
  std::printf("%s", r.out.c_str());
}
