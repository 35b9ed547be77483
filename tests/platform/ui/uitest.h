#pragma once
// Shared fixture of the user-interface tests: the application object exists
// (offscreen) before any test touches fonts, widgets or loops.

#include <gtest/gtest.h>

void EnsureTestApplication();

class UiTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureTestApplication(); }
};
