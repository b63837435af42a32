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

}  // namespace

std::vector<Block_scan> scan_attribute_blocks(const Loaded_image &image,
                                              const std::vector<uint64_t> &starts,
                                              uint64_t *steps) {
  uint64_t work = 0;
  std::vector<Block_scan> out(starts.size());
  std::vector<Walk> walks;
  using Entry = std::pair<uint64_t, unsigned>;  // position, walk
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> next;
  for (unsigned i = 0; i < starts.size(); ++i) {
    walks.push_back({starts[i], {i}, {i}, {i}, {i}, {i}, {i}});
    next.push({starts[i], i});
  }
  // A member's record count: its walk's count plus what it had passed
  // before it joined, less what the walk had passed by then.
  std::vector<uint64_t> count_offset(starts.size(), 0);

  auto report = [&](Walk &w, const std::string &problem) {
    for (unsigned m : w.want_problem)
      out[m].problem = problem;
    w.want_problem.clear();
  };
  auto warn = [&](Walk &w, const std::string &warning) {
    for (unsigned m : w.want_warning)
      out[m].warning = warning;
    w.want_warning.clear();
  };
  auto finish = [&](Walk &w, uint64_t end, bool broken) {
    for (unsigned m : w.members) {
      out[m].end = end;
      out[m].broken = broken;
      out[m].records = w.records + count_offset[m];
    }
  };

  while (!next.empty()) {
    auto [position, id] = next.top();
    next.pop();
    Walk &w = walks[id];
    // The lowest walk always moves first, so two walks at one record are
    // both here now: the later one continues as part of the other.
    if (!next.empty() && next.top().first == position) {
      Walk &into = walks[next.top().second];
      for (unsigned m : w.members)
        count_offset[m] += w.records - into.records;
      append(into.members, w.members);
      append(into.want_nodes, w.want_nodes);
      append(into.want_reloc, w.want_reloc);
      append(into.want_compress, w.want_compress);
      append(into.want_problem, w.want_problem);
      append(into.want_warning, w.want_warning);
      continue;
    }
    ++work;
    if (!image.inside(position, 1)) {
      report(w, "runs past the end of the loaded image at " + hex(position));
      finish(w, position, true);
      continue;
    }
    uint64_t room = 0;
    const uint8_t *p = image.file_bytes(position, &room);
    if (!p) {  // zero-filled memory: an end byte
      finish(w, position + 1, false);
      continue;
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
      continue;
    }
    ++w.records;
    if (r.tag & attribute_reserved_bits) {
      char tag[8];
      snprintf(tag, sizeof tag, "0x%02x", r.tag);
      report(w, "record at " + hex(position) + " has the tag " + tag +
                    " (bits 4 to 6 must be clear)");
    }
    std::string_view key(reinterpret_cast<const char *>(r.key), r.key_length);
    if (key.empty() || key.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos)
      report(w, "record at " + hex(position) + " has " +
                    (key.empty() ? std::string("an empty key") : "a key with a NUL or '='"));
    if (r.value_length && r.value[r.value_length - 1] == 0)
      warn(w, "record at " + hex(position) + " has a value that ends in NUL bytes");
    if (r.key_is(nodes_key, sizeof(nodes_key) - 1)) {
      for (unsigned m : w.want_nodes) {
        out[m].has_nodes = true;
        out[m].nodes = r;
      }
      w.want_nodes.clear();
    } else if (r.key_is(reloc_key, sizeof(reloc_key) - 1)) {
      for (unsigned m : w.want_reloc) {
        out[m].has_reloc = true;
        out[m].reloc = r;
      }
      w.want_reloc.clear();
    } else if (r.key_is(compress_key, sizeof(compress_key) - 1)) {
      for (unsigned m : w.want_compress) {
        out[m].has_compress = true;
        out[m].compress = r;
      }
      w.want_compress.clear();
    }
    w.position = position + it.offset();
    next.push({w.position, id});
  }
  if (steps)
    *steps = work;
  return out;
}

}  // namespace bootimage
