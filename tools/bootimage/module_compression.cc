/*
 * Replaces the data of modules that ask for compression with their compressed form before the
 * image is built. compress_modules collects the jobs from the compress attributes, divides cores
 * and memory among them, and runs compress_one for each, side by side. The attribute brings the
 * request in and carries the algorithm's name out; it is removed where a module stays as it is.
 * The module then holds its stored bytes in memory or in a scratch file, depending on where its
 * data came from.
 */
#include "bootimage/module_compression.h"

#include <stdio.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/image_reader.h"
#include "bootimage/image_writer.h"
#include "bootimage/md5.h"
#include "bootimage/module_unpack.h"
#include "bootimage/parallel_jobs.h"
#include "bootimage/scratch_file.h"
#include "bootimage/stream_writer.h"
#include "bootimage/text_escape.h"
#include "decompress.h"

namespace bootimage {

namespace {

std::vector<uint8_t> compress_with(const uint8_t *data, size_t size, const Compression_choice &c,
                                   int workers) {
  return compression_algorithm(c.algorithm).compress(data, size, c.level_or_default(), workers);
}

uint64_t payload_bytes(const Module_input &m) {
  // An empty path means that the module's data is in memory; otherwise it is still in the file.
  return m.path.empty() ? m.data.size() : file_size(m.path);
}

std::string describe(const Module_input &m, size_t index) {
  return std::string(kind_name(m.kind)) + " " + std::to_string(index) + " '" + escaped(m.name) +
         "'";
}

// A module file's stored bytes, in a scratch file.
std::shared_ptr<Scratch_file> compress_file(const std::string &path, const Compression_choice &c,
                                            int workers, const std::string &scratch_dir, Md5 &md5) {
  // Shared ownership lets the module hold on to the scratch file after this function returns,
  // until its bytes are needed.
  auto stored = std::make_shared<Scratch_file>(scratch_dir);
  compression_algorithm(c.algorithm)
      .compress_file(path, c.level_or_default(), workers, *stored, md5);
  return stored;
}

// One module: its data replaced by the stored bytes (a file's in a scratch
// file), or left as it is.
void compress_one(Module_input &m, size_t index, const Compression_choice &c, int workers,
                  const std::string &scratch_dir, std::vector<std::string> &warnings) {
  std::vector<uint8_t> stored;
  std::shared_ptr<Scratch_file> stored_file;
  uint64_t size = m.data.size(), stored_size;
  std::string md5;
  try {
    if (m.path.empty()) {
      // An empty vector may return a null data pointer; the string literal gives a valid address
      // for size 0.
      const uint8_t *data = size ? m.data.data() : reinterpret_cast<const uint8_t *>("");
      stored = compress_with(data, size, c, workers);
      stored_size = stored.size();
      md5 = md5_hex(data, size);
    } else {
      Md5 digest;
      stored_file = compress_file(m.path, c, workers, scratch_dir, digest);
      // For a module from a file m.data.size() is not its size, so size is set here, before the
      // comparison below.
      size = file_size(m.path);
      stored_size = stored_file->size();
      md5 = digest.hex();
    }
  } catch (const Error &e) {
    throw Error(describe(m, index) + ": " + e.what());
  }
  // Equal size counts as no gain: 4096 bytes that stay 4096 are stored unpacked, and an empty
  // module ends up here too. The attribute has to go, or the image would call plain data
  // compressed.
  if (stored_size >= size) {
    m.attributes.remove(Boot_image::compress_key);
    warnings.push_back(describe(m, index) + ": " + compression_name(c.algorithm) + " makes " +
                       std::to_string(size) + " bytes into " + std::to_string(stored_size) +
                       "; stored as it is");
    return;
  }
  // Keeps the size and MD5 of the unpacked data, which the stored bytes no longer show. It also
  // marks the module as done, so that compress_modules skips it if called again.
  m.packed = Module_input::Packed{size, md5};
  m.attributes.set_value(Boot_image::compress_key, compression_name(c.algorithm));
  if (stored_file) {
    m.stored = std::move(stored_file);
  } else {
    m.data = std::move(stored);
  }
}

}  // namespace

// Unlike compress_one this does not compare sizes, so the result may be larger than the input.
std::vector<uint8_t> compress_bytes(const uint8_t *data, size_t size,
                                    const Compression_choice &choice) {
  return compress_with(data, size, choice, 1);
}

void compress_modules(Build_request &request, std::vector<std::string> *warnings) {
  struct Job {
    size_t index;
    Compression_choice choice;
  };
  std::vector<Job> jobs;
  for (size_t i = 0; i < request.modules.size(); ++i) {
    Module_input &m = request.modules[i];
    std::optional<std::string_view> value = m.attributes.find(Boot_image::compress_key);
    if (!value || m.packed)
      continue;
    // The value is copied into a string before parsing; the view refers to the attribute that may
    // be removed just below.
    Compression_choice c = parse_compression(std::string(*value), describe(m, i) + ": compress");
    if (!c.compress) {
      m.attributes.remove(Boot_image::compress_key);
      continue;
    }
    jobs.push_back({i, c});
  }
  if (jobs.empty())
    return;
  // Modules side by side; an algorithm with workers (zstd) spreads one
  // module over the cores left, as many workers as the memory budget holds.
  uint64_t per_worker = 1;
  // Takes the largest need of all jobs, as any of them may run at the same time. The start value
  // of 1 keeps the division below from dividing by zero when no algorithm states its memory.
  for (const Job &j : jobs)
    if (auto memory = compression_algorithm(j.choice.algorithm).worker_memory)
      per_worker = std::max(
          per_worker, memory(j.choice.level_or_default(), payload_bytes(request.modules[j.index])));
  // hardware_concurrency may return 0 when the number is not known.
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // At least 1, so that a worker larger than the whole memory budget still runs, alone.
  unsigned budget = static_cast<unsigned>(
      std::max<uint64_t>(1, std::min<uint64_t>(cores, compress_memory_budget / per_worker)));
  unsigned threads = std::min(stream_threads(jobs.size()), budget);
  // Threads times workers stays within the budget: with a budget of 6 and 2 threads, each module
  // gets 3 workers. More than 8 are not used for one module.
  int workers = static_cast<int>(std::max(1u, std::min(8u, budget / threads)));
  // One list for each job, so the threads share none, and the joined warnings follow module order
  // whichever job ends first.
  std::vector<std::vector<std::string>> notes(jobs.size());
  run_jobs(jobs.size(), threads, [&](size_t j) {
    Module_input &m = request.modules[jobs[j].index];
    at_origin(m, [&] {
      compress_one(m, jobs[j].index, jobs[j].choice, workers, request.scratch_dir, notes[j]);
    });
  });
  if (warnings)
    for (auto &n : notes)
      warnings->insert(warnings->end(), n.begin(), n.end());
}

std::string ratio_text(uint64_t stored, uint64_t unpacked) {
  char text[32];
  // An unpacked size of 0 prints as 0.00 instead of being divided by; 300 bytes stored of 1200
  // print as 0.25.
  snprintf(text, sizeof text, "%.2f", unpacked ? double(stored) / double(unpacked) : 0.0);
  return text;
}

}  // namespace bootimage
