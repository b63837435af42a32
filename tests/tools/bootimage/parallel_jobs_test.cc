/*
 * Checks run_jobs with several thread counts: that it runs each job index once, and that a failing
 * job ends the run early with its message.
 */
#include "bootimage/parallel_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "bootimage/error.h"

using namespace bootimage;

namespace {

TEST(Run_jobs, EachJobOnceOnAnyNumberOfThreads) {
  for (unsigned threads : {1u, 3u, 8u}) {
    // Atomic counters, so that a job wrongly run twice on two threads would still be counted
    // right.
    std::vector<std::atomic<int>> ran(1000);
    run_jobs(ran.size(), threads, [&](size_t j) { ++ran[j]; });
    for (size_t j = 0; j < ran.size(); ++j)
      ASSERT_EQ(ran[j], 1) << threads << " threads, job " << j;
  }
}

// A failing job stops the jobs not yet started; its message comes back as
// Error, whatever it threw.
TEST(Run_jobs, TheFirstFailureStopsTheRest) {
  for (unsigned threads : {1u, 4u}) {
    std::atomic<size_t> started{0};
    try {
      run_jobs(100000, threads, [&](size_t j) {
        ++started;
        if (j == 10)
          throw std::runtime_error("job 10 failed");
      });
      ADD_FAILURE() << threads << ": no error";
    } catch (const Error &e) {
      EXPECT_EQ(std::string(e.what()), "job 10 failed") << threads;
    }
    // Other threads may start jobs before the failure is seen, so the bound is loose: 1000 of
    // 100000.
    EXPECT_LT(started, 1000u) << threads;
  }
}

}  // namespace
