// Unit-test support shared by every module: a fixture that puts all run-wide
// state back to its start-up value before and after each test.
#pragma once

#include <gtest/gtest.h>

#include "driver/run_state.h"

// Each test starts and ends with the start-up state; fixtures that need more
// (a temporary directory, a fake platform) derive from this one and call its
// SetUp first and its TearDown last.
class run_state_test : public ::testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }
};
