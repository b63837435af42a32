// Writing a planned image to its output file: each module is read once from
// its file and written once to the output while its MD5 is taken, several
// modules at a time where there are several cores. Memory stays a small
// buffer per thread and the head, whatever the size of the image.
#pragma once

#include <stdint.h>

#include <functional>

#include "bootimage/image_writer.h"
#include "bootimage/output_file.h"

namespace bootimage {

// Called now and then from the writing thread with the payload bytes done.
using Progress = std::function<void(uint64_t done, uint64_t total)>;

// request: the modules of the plan (their files or bytes); out: an empty
// output file. Fills in the MD5s and the PE checksum in plan's head and
// writes the whole file.
void stream_image(Image_plan &plan, const Build_request &request, Output_file &out,
                  const Progress &progress = Progress());

// How many threads stream_image uses for that many modules.
unsigned stream_threads(size_t modules);

}  // namespace bootimage
