#include "bootimage/attribute_scan.h"

#include <stdio.h>

#include <queue>
#include <string_view>

#include "bootimage/text_escape.h"

namespace bootimage {

using namespace Boot_image;

namespace {

// One walk and the blocks that ride on it; a block joins the walk it meets
// and takes from then on what that walk finds.
struct Walk {
  uint64_t position;
  std::vector<unsigned> members;
  // Members still waiting for a first "nodes" record, "reloc" record,
  // "compress" record, problem, warning.
  std::vector<unsigned> want_nodes, want_reloc, want_compress, want_problem, want_warning;
  uint64_t records = 0;  // records passed since this walk began
};

void append(std::vector<unsigned> &to, std::vector<unsigned> &from) {
  to.insert(to.end(), from.begin(), from.end());
  from.clear();
}

// The walks of one scan, taken lowest position first.
class Scan {
public:
  Scan(const Loaded_image &image, const std::vector<uint64_t> &starts);
  void run();

  std::vector<Block_scan> out;
  uint64_t work = 0;  // records and end bytes read

private:
  using Entry = std::pair<uint64_t, unsigned>;  // position, walk

  void join(Walk &w, Walk &into);
  bool step(Walk &w, uint64_t position, uint64_t *after);
  void check_record(Walk &w, const Attribute_record &r, uint64_t position);
  void take_keys(Walk &w, const Attribute_record &r);
  void report(Walk &w, const std::string &problem);
  void warn(Walk &w, const std::string &warning);
  void finish(Walk &w, uint64_t end, bool broken);

  const Loaded_image &image;
  std::vector<Walk> walks;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> next;
  // A member's record count: its walk's count plus what it had passed
  // before it joined, less what the walk had passed by then.
  std::vector<uint64_t> count_offset;
};

Scan::Scan(const Loaded_image &image, const std::vector<uint64_t> &starts)
    : out(starts.size()), image(image), count_offset(starts.size(), 0) {
  for (unsigned i = 0; i < starts.size(); ++i) {
    walks.push_back({starts[i], {i}, {i}, {i}, {i}, {i}, {i}});
    next.push({starts[i], i});
  }
}

void Scan::run() {
  while (!next.empty()) {
    auto [position, id] = next.top();
    next.pop();
    Walk &w = walks[id];
    // The lowest walk always moves first, so two walks at one record are
    // both here now: the later one continues as part of the other.
    if (!next.empty() && next.top().first == position) {
      join(w, walks[next.top().second]);
      continue;
    }
    ++work;
    uint64_t after;
    if (step(w, position, &after)) {
      w.position = after;
      next.push({after, id});
    }
  }
}

void Scan::join(Walk &w, Walk &into) {
  for (unsigned m : w.members)
    count_offset[m] += w.records - into.records;
  append(into.members, w.members);
  append(into.want_nodes, w.want_nodes);
  append(into.want_reloc, w.want_reloc);
  append(into.want_compress, w.want_compress);
  append(into.want_problem, w.want_problem);
  append(into.want_warning, w.want_warning);
}

// The record of walk w at position: false when the block ends or breaks
// there; else its members take what it holds and after is the next one.
bool Scan::step(Walk &w, uint64_t position, uint64_t *after) {
  if (!image.inside(position, 1)) {
    report(w, "runs past the end of the loaded image at " + hex(position));
    finish(w, position, true);
    return false;
  }
  uint64_t room = 0;
  const uint8_t *p = image.file_bytes(position, &room);
  if (!p) {  // zero-filled memory: an end byte
    finish(w, position + 1, false);
    return false;
  }
  Attribute_iterator it(p, room);
  Attribute_record r;
  if (!it.next(&r)) {
    if (it.broken()) {
      report(w, "record at " + hex(position) + " runs past the image's data");
      finish(w, position, true);
    } else {
      finish(w, position + 1, false);
    }
    return false;
  }
  ++w.records;
  check_record(w, r, position);
  take_keys(w, r);
  *after = position + it.offset();
  return true;
}

void Scan::check_record(Walk &w, const Attribute_record &r, uint64_t position) {
  if (r.tag & attribute_reserved_bits) {
    char tag[8];
    snprintf(tag, sizeof tag, "0x%02x", r.tag);
    report(w,
           "record at " + hex(position) + " has the tag " + tag + " (bits 4 to 6 must be clear)");
  }
  std::string_view key(reinterpret_cast<const char *>(r.key), r.key_length);
  if (key.empty() || key.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos)
    report(w, "record at " + hex(position) + " has " +
                  (key.empty() ? std::string("an empty key") : "a key with a NUL or '='"));
  if (r.value_length && r.value[r.value_length - 1] == 0)
    warn(w, "record at " + hex(position) + " has a value that ends in NUL bytes");
}

// The first record with each key the loader reads goes to the members
// still waiting for one.
void Scan::take_keys(Walk &w, const Attribute_record &r) {
  auto take = [&](std::vector<unsigned> &want, bool Block_scan::*has,
                  Attribute_record Block_scan::*record) {
    for (unsigned m : want) {
      out[m].*has = true;
      out[m].*record = r;
    }
    want.clear();
  };
  if (r.key_is(nodes_key, sizeof(nodes_key) - 1))
    take(w.want_nodes, &Block_scan::has_nodes, &Block_scan::nodes);
  else if (r.key_is(reloc_key, sizeof(reloc_key) - 1))
    take(w.want_reloc, &Block_scan::has_reloc, &Block_scan::reloc);
  else if (r.key_is(compress_key, sizeof(compress_key) - 1))
    take(w.want_compress, &Block_scan::has_compress, &Block_scan::compress);
}

void Scan::report(Walk &w, const std::string &problem) {
  for (unsigned m : w.want_problem)
    out[m].problem = problem;
  w.want_problem.clear();
}

void Scan::warn(Walk &w, const std::string &warning) {
  for (unsigned m : w.want_warning)
    out[m].warning = warning;
  w.want_warning.clear();
}

void Scan::finish(Walk &w, uint64_t end, bool broken) {
  for (unsigned m : w.members) {
    out[m].end = end;
    out[m].broken = broken;
    out[m].records = w.records + count_offset[m];
  }
}

}  // namespace

std::vector<Block_scan> scan_attribute_blocks(const Loaded_image &image,
                                              const std::vector<uint64_t> &starts,
                                              uint64_t *steps) {
  Scan scan(image, starts);
  scan.run();
  if (steps)
    *steps = scan.work;
  return std::move(scan.out);
}

}  // namespace bootimage
