#include "bootimage/module_compression.h"

#include <errno.h>
#include <fcntl.h>
#include <lz4.h>
#include <lz4hc.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getCParams, ZSTD_estimateCCtxSize_usingCParams
#include <zstd.h>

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

std::vector<uint8_t> zstd_frame(const uint8_t *data, size_t size, int level, int workers) {
  std::vector<uint8_t> out(ZSTD_compressBound(size));
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!cctx)
    throw Error("zstd: out of memory");
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
  // With at least one worker the frame is the same whatever their number.
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, workers);
  size_t n = ZSTD_compress2(cctx.get(), out.data(), out.size(), data, size);
  if (ZSTD_isError(n))
    throw Error(std::string("zstd compression failed: ") + ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

std::vector<uint8_t> lz4_block(const uint8_t *data, size_t size, int level) {
  if (size > LZ4_MAX_INPUT_SIZE)
    throw Error("lz4: " + std::to_string(size) + " bytes; one lz4 block holds at most " +
                std::to_string(LZ4_MAX_INPUT_SIZE) + " (use zstd)");
  std::vector<uint8_t> out(LZ4_compressBound(static_cast<int>(size)));
  int n =
      LZ4_compress_HC(reinterpret_cast<const char *>(data), reinterpret_cast<char *>(out.data()),
                      static_cast<int>(size), static_cast<int>(out.size()), level);
  if (n <= 0)
    throw Error("lz4 compression failed");
  out.resize(static_cast<size_t>(n));
  return out;
}

// zstd's window at most what the tool unpacks in memory.
ZSTD_compressionParameters zstd_parameters(int level, uint64_t size) {
  ZSTD_compressionParameters p = ZSTD_getCParams(level, size, 0);
  p.windowLog = std::min<unsigned>(p.windowLog, zstd_window_log_max);
  return p;
}

// A zstd job: four windows, and at least 16 MiB (smaller jobs of the fast
// levels cost more in handing them over than in compressing them).
uint64_t zstd_job_size(const ZSTD_compressionParameters &p) {
  return std::max<uint64_t>(uint64_t(4) << p.windowLog, uint64_t(16) << 20);
}

// What one zstd worker takes: its context, and a job's input and output.
uint64_t zstd_worker_memory(int level, uint64_t size) {
  ZSTD_compressionParameters p = zstd_parameters(level, size);
  return ZSTD_estimateCCtxSize_usingCParams(p) + 2 * zstd_job_size(p);
}

using Cctx = std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)>;

Cctx zstd_context(int level, int workers, uint64_t size) {
  Cctx cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!cctx)
    throw Error("zstd: out of memory");
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  const ZSTD_compressionParameters p = zstd_parameters(level, size);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, static_cast<int>(p.windowLog));
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_jobSize, static_cast<int>(zstd_job_size(p)));
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
  // With at least one worker the frame is the same whatever their number.
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, workers);
  ZSTD_CCtx_setPledgedSrcSize(cctx.get(), size);
  return cctx;
}

constexpr size_t piece_size = size_t(1) << 20;

// A file into one zstd frame in a scratch file, read and written piece by
// piece.
void zstd_file(const std::string &path, int level, int workers, Scratch_file &out, Md5 &md5) {
  File_reader in(path);
  Cctx cctx = zstd_context(level, workers, in.size);
  std::unique_ptr<uint8_t[]> piece(new uint8_t[piece_size]), packed(new uint8_t[piece_size]);
  for (uint64_t at = 0;;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(piece_size, in.size - at));
    in.read_next(piece.get(), n);
    md5.update(piece.get(), n);
    at += n;
    const ZSTD_EndDirective mode = at == in.size ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer input = {piece.get(), n, 0};
    for (;;) {
      ZSTD_outBuffer output = {packed.get(), piece_size, 0};
      size_t left = ZSTD_compressStream2(cctx.get(), &output, &input, mode);
      if (ZSTD_isError(left))
        throw Error(std::string("zstd compression failed: ") + ZSTD_getErrorName(left));
      out.append(packed.get(), output.pos);
      if (mode == ZSTD_e_end ? left == 0 : input.pos == input.size)
        break;
    }
    if (mode == ZSTD_e_end)
      break;
  }
  in.expect_end();
}

// One lz4 block needs the whole input and output at once: the file mapped,
// the block written into the scratch file's pages.
void lz4_file(const std::string &path, int level, Scratch_file &out, Md5 &md5) {
  Mapped_file in(path);
  if (in.size() > LZ4_MAX_INPUT_SIZE)
    throw Error("lz4: " + std::to_string(in.size()) + " bytes; one lz4 block holds at most " +
                std::to_string(LZ4_MAX_INPUT_SIZE) + " (use zstd)");
  const int size = static_cast<int>(in.size()), bound = LZ4_compressBound(size);
  out.resize(static_cast<uint64_t>(bound));
  void *p =
      mmap(nullptr, static_cast<size_t>(bound), PROT_READ | PROT_WRITE, MAP_SHARED, out.fd(), 0);
  if (p == MAP_FAILED)
    throw Error("lz4: no memory for " + std::to_string(bound) + " bytes");
  int n = 0;
  in.reading([&] {
    n = LZ4_compress_HC(reinterpret_cast<const char *>(in.data()), static_cast<char *>(p), size,
                        bound, level);
    for (size_t at = 0; at < in.size(); at += piece_size) {
      size_t k = std::min(piece_size, in.size() - at);
      md5.update(in.data() + at, k);
      release_pages(in.data() + at, k);
    }
  });
  munmap(p, static_cast<size_t>(bound));
  if (n <= 0)
    throw Error("lz4 compression failed");
  out.resize(static_cast<uint64_t>(n));
}

std::vector<uint8_t> compress_with(const uint8_t *data, size_t size, const Compression_choice &c,
                                   int workers) {
  if (c.algorithm == Compression::Zstd)
    return zstd_frame(data, size, c.level_or_default(), workers);
  return lz4_block(data, size, c.level_or_default());
}

uint64_t payload_bytes(const Module_input &m) {
  return m.path.empty() ? m.data.size() : file_size(m.path);
}

std::string describe(const Module_input &m, size_t index) {
  return std::string(kind_name(m.kind)) + " " + std::to_string(index) + " '" + escaped(m.name) +
         "'";
}

// A module file's stored bytes, in a scratch file.
std::shared_ptr<Scratch_file> compress_file(const std::string &path, const Compression_choice &c,
                                            int workers, const std::string &scratch_dir, Md5 &md5) {
  auto stored = std::make_shared<Scratch_file>(scratch_dir);
  if (c.algorithm == Compression::Zstd)
    zstd_file(path, c.level_or_default(), workers, *stored, md5);
  else
    lz4_file(path, c.level_or_default(), *stored, md5);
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
      const uint8_t *data = size ? m.data.data() : reinterpret_cast<const uint8_t *>("");
      stored = compress_with(data, size, c, workers);
      stored_size = stored.size();
      md5 = md5_hex(data, size);
    } else {
      Md5 digest;
      stored_file = compress_file(m.path, c, workers, scratch_dir, digest);
      size = file_size(m.path);
      stored_size = stored_file->size();
      md5 = digest.hex();
    }
  } catch (const Error &e) {
    throw Error(describe(m, index) + ": " + e.what());
  }
  if (stored_size >= size) {
    m.attributes.remove(Boot_image::compress_key);
    warnings.push_back(describe(m, index) + ": " + compression_name(c.algorithm) + " makes " +
                       std::to_string(size) + " bytes into " + std::to_string(stored_size) +
                       "; stored as it is");
    return;
  }
  m.packed = Module_input::Packed{size, md5};
  m.attributes.set_value(Boot_image::compress_key, compression_name(c.algorithm));
  if (stored_file) {
    m.stored = std::move(stored_file);
  } else {
    m.data = std::move(stored);
  }
}

}  // namespace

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
    Compression_choice c = parse_compression(std::string(*value), describe(m, i) + ": compress");
    if (!c.compress) {
      m.attributes.remove(Boot_image::compress_key);
      continue;
    }
    jobs.push_back({i, c});
  }
  if (jobs.empty())
    return;
  // Modules side by side; zstd spreads one module over the cores left, as
  // many workers as the memory budget holds.
  uint64_t per_worker = 1;
  for (const Job &j : jobs)
    if (j.choice.algorithm == Compression::Zstd)
      per_worker = std::max(
          per_worker,
          zstd_worker_memory(j.choice.level_or_default(), payload_bytes(request.modules[j.index])));
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  unsigned budget = static_cast<unsigned>(
      std::max<uint64_t>(1, std::min<uint64_t>(cores, compress_memory_budget / per_worker)));
  unsigned threads = std::min(stream_threads(jobs.size()), budget);
  int workers = static_cast<int>(std::max(1u, std::min(8u, budget / threads)));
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
  snprintf(text, sizeof text, "%.2f", unpacked ? double(stored) / double(unpacked) : 0.0);
  return text;
}

}  // namespace bootimage
