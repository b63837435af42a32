/*
 * Worker threads and the calling thread draw job numbers from one shared atomic counter until it
 * passes the last job, while a mutex guards the one error message that is kept.
 */
#include "bootimage/parallel_jobs.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bootimage/error.h"

namespace bootimage {

void run_jobs(size_t jobs, unsigned threads, const std::function<void(size_t job)> &run) {
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::string error;
  auto work = [&] {
    for (size_t j; (j = next++) < jobs;) {
      try {
        run(j);
      } catch (const std::exception &e) {
        std::lock_guard<std::mutex> g(lock);
        if (error.empty())
          error = e.what();
        next = jobs;
      }
    }
  };
  std::vector<std::thread> pool;
  // Counts from 1 because the caller works too: threads = 4 starts three more, and 0 or 1 runs
  // every job here.
  for (unsigned t = 1; t < threads; ++t)
    pool.emplace_back(work);
  work();
  for (std::thread &t : pool)
    t.join();
  if (!error.empty())
    throw Error(error);
}

}  // namespace bootimage
