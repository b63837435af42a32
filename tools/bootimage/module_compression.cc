#include "bootimage/module_compression.h"

#include <lz4.h>
#include <lz4hc.h>
#include <stdio.h>
#include <sys/mman.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/image_reader.h"
#include "bootimage/image_writer.h"
#include "bootimage/md5.h"
#include "bootimage/stream_writer.h"
#include "bootimage/text_escape.h"

namespace bootimage {

Compression_choice parse_compression(const std::string &text, const std::string &where) {
  std::string name = text.substr(0, text.find(':'));
  Compression_choice c;
  if (name == "none" && name.size() == text.size())
    return c;
  c.compress = true;
  if (name == compression_name(Compression::Zstd))
    c.algorithm = Compression::Zstd;
  else if (name == compression_name(Compression::Lz4))
    c.algorithm = Compression::Lz4;
  else
    throw Error(where + ": unknown compression '" + escaped(text, 40) +
                "' (zstd, lz4 or none, optionally with :LEVEL)");
  if (name.size() == text.size())
    return c;
  std::string level = text.substr(name.size() + 1);
  int max = c.algorithm == Compression::Zstd ? ZSTD_maxCLevel() : LZ4HC_CLEVEL_MAX;
  if (level.empty() || level.size() > 2 ||
      level.find_first_not_of("0123456789") != std::string::npos || std::stoi(level) < 1 ||
      std::stoi(level) > max)
    throw Error(where + ": compression level '" + escaped(level, 40) + "' of " + name +
                " must be 1 to " + std::to_string(max));
  c.level = std::stoi(level);
  return c;
}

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

std::vector<uint8_t> compress_with(const uint8_t *data, size_t size, const Compression_choice &c,
                                   int workers) {
  if (c.algorithm == Compression::Zstd)
    return zstd_frame(data, size, c.level ? c.level : zstd_default_level, workers);
  return lz4_block(data, size, c.level ? c.level : lz4_default_level);
}

Attribute *compress_attribute(Module_input &m) {
  for (Attribute &a : m.attributes)
    if (a.key == Boot_image::compress_key)
      return &a;
  return nullptr;
}

std::string describe(const Module_input &m, size_t index) {
  return std::string(kind_name(m.kind)) + " " + std::to_string(index) + " '" + escaped(m.name) +
         "'";
}

// One module: its data replaced by the stored bytes, or left as it is.
void compress_one(Module_input &m, size_t index, const Compression_choice &c, int workers,
                  std::vector<std::string> &warnings) {
  std::vector<uint8_t> original;
  std::unique_ptr<Mapped_file> file;
  const uint8_t *data = m.data.data();
  size_t size = m.data.size();
  if (!m.path.empty()) {
    file = std::make_unique<Mapped_file>(m.path);
    data = file->data();
    size = file->size();
  }
  std::vector<uint8_t> stored;
  std::string md5;
  try {
    auto compress = [&] {
      stored = compress_with(size ? data : reinterpret_cast<const uint8_t *>(""), size, c, workers);
      md5 = md5_hex(data, size);
    };
    if (file)
      file->reading(compress);
    else
      compress();
  } catch (const Error &e) {
    throw Error(describe(m, index) + ": " + e.what());
  }
  auto &attrs = m.attributes;
  if (stored.size() >= size) {
    attrs.erase(
        std::remove_if(attrs.begin(), attrs.end(),
                       [](const Attribute &a) { return a.key == Boot_image::compress_key; }),
        attrs.end());
    warnings.push_back(describe(m, index) + ": " + compression_name(c.algorithm) + " makes " +
                       std::to_string(size) + " bytes into " + std::to_string(stored.size()) +
                       "; stored as it is");
    return;
  }
  m.packed = Module_input::Packed{size, md5};
  compress_attribute(m)->value = compression_name(c.algorithm);
  m.data = std::move(stored);
  m.path.clear();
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
    Attribute *a = compress_attribute(m);
    if (!a || m.packed)
      continue;
    Compression_choice c = parse_compression(a->value, describe(m, i) + ": compress");
    if (!c.compress) {
      m.attributes.erase(m.attributes.begin() + (a - m.attributes.data()));
      continue;
    }
    jobs.push_back({i, c});
  }
  if (jobs.empty())
    return;
  // Modules side by side; zstd spreads one module over the cores left.
  unsigned threads = stream_threads(jobs.size());
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  int workers = static_cast<int>(std::max(1u, std::min(8u, cores / threads)));
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::string error;
  std::vector<std::vector<std::string>> notes(jobs.size());
  auto work = [&] {
    for (size_t j; (j = next++) < jobs.size();) {
      try {
        compress_one(request.modules[jobs[j].index], jobs[j].index, jobs[j].choice, workers,
                     notes[j]);
      } catch (const std::exception &e) {
        std::lock_guard<std::mutex> g(lock);
        if (error.empty())
          error = e.what();
        next = jobs.size();
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t)
    pool.emplace_back(work);
  work();
  for (std::thread &t : pool)
    t.join();
  if (!error.empty())
    throw Error(error);
  if (warnings)
    for (auto &n : notes)
      warnings->insert(warnings->end(), n.begin(), n.end());
}

Unpacked_module::Unpacked_module(const Image_module &m) : _size(m.size_uncompressed) {
  if (!m.data || !m.compressed || !_size)
    return;
  void *p = mmap(nullptr, _size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED)
    throw Error(module_label(m) + ": no memory to unpack " + std::to_string(_size) + " bytes");
  _data = static_cast<uint8_t *>(p);
  _status = decompress(m.compression, m.data, m.size, _data, _size);
}

Unpacked_module::~Unpacked_module() {
  if (_data)
    munmap(_data, _size);
}

std::string ratio_text(uint64_t stored, uint64_t unpacked) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", unpacked ? double(stored) / double(unpacked) : 0.0);
  return text;
}

}  // namespace bootimage
