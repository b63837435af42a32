/*
 * Computes one digest record for each module of an image. Modules are sorted by expected work and
 * handed to the job runner; a job hashes the stored bytes in a first pass and, when asked, unpacks
 * a compressed module in a second, which feeds the MD5, the optional SHA-256 and the ELF check
 * from one stream. Jobs share the image read-only and each fills its own result slot, so no lock
 * is needed and results keep the module order.
 */
#include "bootimage/module_digests.h"

#include <algorithm>
#include <optional>

#include "bootimage/elf_check.h"
#include "bootimage/error.h"
#include "bootimage/md5.h"
#include "bootimage/module_unpack.h"
#include "bootimage/parallel_jobs.h"
#include "bootimage/sha256.h"
#include "bootimage/stream_writer.h"

namespace bootimage {

namespace {

constexpr uint64_t parallel_threshold = uint64_t(16) << 20;

bool is_program(Module_kind k) {
  return k == Module_kind::Kernel || k == Module_kind::Zorbin || k == Module_kind::Roottask;
}

Module_digest digest_one(const Image_module &m, const Digest_request &r) {
  Module_digest d;
  // Without stored bytes the digest keeps its defaults, so stored stays empty.
  if (!m.data || !m.size)
    return d;
  const bool unpack = (r.unpack || r.sha256) && m.compressed;
  Md5 stored;
  std::optional<Sha256> stored_sha;
  if (r.sha256)
    stored_sha.emplace();
  for (uint64_t at = 0; at < m.size; at += unpack_piece_size) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(unpack_piece_size, m.size - at));
    stored.update(m.data + at, n);
    if (stored_sha)
      stored_sha->update(m.data + at, n);
    // Pages that the unpacking pass still needs are kept, or it would have to read them from the
    // file again.
    if (r.release_pages && !unpack)
      release_pages(m.data + at, n);
  }
  d.stored = stored.hex();
  if (stored_sha) {
    d.stored_sha256 = stored_sha->hex();
    if (!m.compressed)
      d.sha256 = d.stored_sha256;
  }
  if (!unpack || !m.size_uncompressed)
    return d;
  // A SHA-256 request alone also unpacks, but leaves unpacked false and skips the ELF check.
  d.unpacked = r.unpack;
  Md5 plain;
  std::optional<Sha256> plain_sha;
  if (r.sha256)
    plain_sha.emplace();
  std::optional<Streamed_elf_check> elf;
  if (r.unpack && is_program(m.kind))
    elf.emplace(m.size_uncompressed);
  d.status = unpack_module(
      m,
      [&](const uint8_t *bytes, size_t n) {
        plain.update(bytes, n);
        if (plain_sha)
          plain_sha->update(bytes, n);
        if (elf)
          elf->take(bytes, n);
      },
      r.release_pages);
  if (r.release_pages)
    release_pages(m.data, m.size);
  // After a failure the sums may cover only part of the output, so they are dropped and status
  // alone reports it.
  if (d.status == Decompress_status::Ok) {
    d.plain = plain.hex();
    if (plain_sha)
      d.sha256 = plain_sha->hex();
    if (elf) {
      d.elf_problem = elf->problem();
      d.elf_type_warning = elf->type_warning();
    }
  }
  return d;
}

}  // namespace

std::vector<Module_digest> digest_modules(const Image_contents &image, const Digest_request &r) {
  const std::vector<Image_module> &modules = image.modules;
  std::vector<Module_digest> digests(modules.size());
  // Largest first, so that the last one to finish is a small one.
  std::vector<size_t> order(modules.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // A module of 4 MiB that unpacks to 12 MiB counts as 16 MiB with r.unpack, which reaches
  // parallel_threshold, and as 4 MiB without.
  auto work_of = [&](size_t i) {
    return uint64_t(modules[i].size) + (r.unpack ? modules[i].size_uncompressed : 0);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return work_of(a) > work_of(b); });
  // Threads pay off only for work that takes longer than starting them.
  uint64_t work = 0;
  for (size_t i = 0; i < modules.size(); ++i)
    work += work_of(i);
  unsigned threads = work < parallel_threshold ? 1 : stream_threads(modules.size());
  run_jobs(order.size(), threads, [&](size_t j) {
    try {
      digests[order[j]] = digest_one(modules[order[j]], r);
    } catch (const Error &e) {
      throw Error(module_label(modules[order[j]]) + ": " + e.what());
    }
  });
  return digests;
}

}  // namespace bootimage
