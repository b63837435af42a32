// Jobs spread over a few threads (the calling one among them), each job
// once, in order of their numbers. The first job to throw stops the others
// from starting and its message is thrown again, as Error, once all are
// back.
#pragma once

#include <stddef.h>

#include <functional>

namespace bootimage {

void run_jobs(size_t jobs, unsigned threads, const std::function<void(size_t job)> &run);

}  // namespace bootimage
