// The test programs' main: GoogleTest's, plus one rule. A fatal failure outside any test (in a
// suite's SetUpTestSuite or TearDownTestSuite, or in a global environment) ends the program at
// once with status 1. GoogleTest would go on and report the suite's tests as skipped, and ctest,
// which takes "[  SKIPPED ]" in a test's output for a skip, would not count the run as failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class TFailureOutsideATestEndsTheRun : public testing::EmptyTestEventListener {
  // Tracked here: GoogleTest holds its own lock while it calls OnTestPartResult.
  void OnTestStart(const testing::TestInfo&) override { FInTest = true; }
  void OnTestEnd(const testing::TestInfo&) override { FInTest = false; }
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (FInTest || !result.fatally_failed()) return;
    // GoogleTest's printer, listed first, has shown the failure.
    std::fprintf(stderr, "A failure outside any test ends the run (set-up or tear-down).\n");
    std::fflush(nullptr);
    std::_Exit(1);
  }
  bool FInTest = false;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new TFailureOutsideATestEndsTheRun);
  return RUN_ALL_TESTS();
}
