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

// Where stream_image writes: the whole size first, then pieces at their
// offsets, from several threads at once (never overlapping).
class Image_sink {
public:
  virtual ~Image_sink() = default;
  virtual void set_size(uint64_t size) = 0;
  virtual void write_at(const void *data, size_t size, uint64_t offset) = 0;
};

// request: the modules of the plan (their files or bytes); out: empty.
// Fills in the MD5s and the PE checksum in plan's head and writes the whole
// image.
void stream_image(Image_plan &plan, const Build_request &request, Image_sink &out,
                  const Progress &progress = Progress());
// The same into an output file.
void stream_image(Image_plan &plan, const Build_request &request, Output_file &out,
                  const Progress &progress = Progress());

// How many threads stream_image uses for that many modules.
unsigned stream_threads(size_t modules);

}  // namespace bootimage
