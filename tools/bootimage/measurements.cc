/*
 * Works out the digests that the loader's measurements of an image produce, and the PCR values
 * they lead to. predict_events walks the event sequence of Measured_boot, notes which bytes each
 * event measures, and then hashes them in parallel; predict_pcrs replays the finished digests in
 * the same order. The same bank has to be passed to both. Unreadable input and failures of the
 * hash library end as an Error.
 */
#include "bootimage/measurements.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "bootimage/error.h"
#include "bootimage/module_unpack.h"
#include "bootimage/parallel_jobs.h"
#include "bootimage/stream_writer.h"

namespace bootimage {

namespace {

const EVP_MD *digest_of(const std::string &name) {
  if (name == "sha1")
    return EVP_sha1();
  if (name == "sha256")
    return EVP_sha256();
  if (name == "sha384")
    return EVP_sha384();
  if (name == "sha512")
    return EVP_sha512();
  return nullptr;
}

struct Free_md_ctx {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

// The view points into t, so the image must outlive it; what only names the text in the error
// message.
std::string_view readable_text(const Image_text &t, const std::string &what) {
  if (!t.readable)
    throw Error("cannot measure " + what + ": it cannot be read");
  return t.text;
}

}  // namespace

Hash_bank hash_bank(const std::string &name) {
  const EVP_MD *md = digest_of(name);
  if (!md)
    throw Error("unknown PCR bank '" + name + "' (sha1, sha256, sha384 or sha512)");
  return {name, static_cast<unsigned>(EVP_MD_get_size(md))};
}

namespace {

// The digest taken a piece at a time; with release the pieces' pages of a
// file mapping are dropped behind it.
std::vector<uint8_t> digest_in_pieces(const Hash_bank &bank, const uint8_t *data, size_t size,
                                      bool release) {
  // A context that could not be allocated makes ok false and ends in the Error below, like a
  // failed hash call.
  std::unique_ptr<EVP_MD_CTX, Free_md_ctx> ctx(EVP_MD_CTX_new());
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned length = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), digest_of(bank.name), nullptr);
  // With size 0 the loop does not run and the result is the digest of empty input.
  for (size_t at = 0; ok && at < size; at += unpack_piece_size) {
    size_t n = std::min(unpack_piece_size, size - at);
    // Hashing comes before the release, since a dropped page would have to be read from the file
    // again.
    ok = EVP_DigestUpdate(ctx.get(), data + at, n);
    if (release)
      release_pages(data + at, n);
  }
  if (!ok || !EVP_DigestFinal_ex(ctx.get(), out.data(), &length))
    throw Error("cannot compute " + bank.name);
  out.resize(length);
  return out;
}

}  // namespace

std::vector<uint8_t> digest(const Hash_bank &bank, const uint8_t *data, size_t size) {
  // No release here: data may be ordinary memory, such as the joined buffer in predict_pcrs, whose
  // contents must stay.
  return digest_in_pieces(bank, data, size, false);
}

std::vector<Predicted_event> predict_events(const Image_contents &image, const Hash_bank &bank) {
  using namespace Measured_boot;
  std::vector<Predicted_event> events;
  // Runs parallel to events, index by index. The views point into the image or at the separator
  // constant, so no module is copied.
  std::vector<std::string_view> measured_bytes;
  uint64_t modules = image.modules.size();
  for (uint64_t i = 0; i < event_count(modules); ++i) {
    Event e = event(modules, i);
    std::string_view measured;
    std::string name;
    const Image_module *m = nullptr;
    if (e.subject == Subject::Module_bytes || e.subject == Subject::Module_cmdline) {
      m = &image.modules.at(e.module);
      // The name goes into the event's description, so an unreadable name is an Error even when
      // the event measures the module's bytes or command line.
      name = std::string(readable_text(m->name, module_label(*m) + "'s name"));
    }
    switch (e.subject) {
    case Subject::Loader_cmdline:
      measured = readable_text(image.loader_cmdline, "the loader command line");
      break;
    case Subject::Module_bytes:
      if (!m->data)
        throw Error("cannot measure " + module_label(*m) + ": its stored bytes are not there");
      measured = std::string_view(reinterpret_cast<const char *>(m->data), m->size);
      break;
    case Subject::Module_cmdline:
      measured = readable_text(m->cmdline, module_label(*m) + "'s command line");
      break;
    case Subject::Separator:
      measured =
          std::string_view(reinterpret_cast<const char *>(separator_data), sizeof separator_data);
      break;
    }
    Predicted_event p{e, "", {}, {}};
    // A separator logs the measured bytes themselves; the other events log a text that describes
    // them, while their digest covers the measured bytes.
    if (e.subject == Subject::Separator) {
      p.logged.assign(separator_data, separator_data + sizeof separator_data);
    } else {
      char text[max_text + 1];
      unsigned length = describe(e, m ? name.c_str() : nullptr, text);
      p.description.assign(text, length);
      p.logged.assign(text, text + length);
    }
    events.push_back(std::move(p));
    measured_bytes.push_back(measured);
  }
  // The modules' digests side by side, as verify takes their MD5s.
  uint64_t work = 0;
  for (std::string_view m : measured_bytes)
    work += m.size();
  // Less than 16 MiB in all is hashed on one thread: modules of 9 and 6 MiB stay below, 9 and 8
  // MiB do not. Each job writes only its own event's digest, so the jobs need no lock, and events
  // must not grow while they run.
  run_jobs(events.size(), work < (uint64_t(16) << 20) ? 1 : stream_threads(image.modules.size()),
           [&](size_t i) {
             std::string_view m = measured_bytes[i];
             // Only module bytes are dropped behind the hash, and only when the image is a file
             // mapping; texts keep their pages.
             bool module = events[i].event.subject == Subject::Module_bytes;
             events[i].digest = digest_in_pieces(bank, reinterpret_cast<const uint8_t *>(m.data()),
                                                 m.size(), module && image.file_mapping);
           });
  return events;
}

// The order of events matters, because each new value hashes the one before it.
std::map<uint32_t, std::vector<uint8_t>> predict_pcrs(const std::vector<Predicted_event> &events,
                                                      const Hash_bank &bank) {
  std::map<uint32_t, std::vector<uint8_t>> pcrs;
  for (const Predicted_event &e : events) {
    // Creates the all-zero start value at a PCR's first event; for later events try_emplace leaves
    // the existing value as it is.
    auto it = pcrs.try_emplace(e.event.pcr, bank.digest_size, 0).first;
    std::vector<uint8_t> joined = it->second;
    // Old value first, then the digest: with sha256 that is 32 + 32 = 64 bytes, hashed to the 32
    // bytes of the new value.
    joined.insert(joined.end(), e.digest.begin(), e.digest.end());
    it->second = digest(bank, joined.data(), joined.size());
  }
  return pcrs;
}

std::string hex(const std::vector<uint8_t> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    // High half first: 0xa5 becomes "a5".
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

}  // namespace bootimage
