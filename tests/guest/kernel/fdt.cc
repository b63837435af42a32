/*
 * Reads a flattened device tree in place and extracts RAM, reserved memory and the console UART.
 * read_fdt checks the header, then puts a Tree over the blob. Every lookup is a fresh walk through
 * the structure block from its start: walk rebuilds each node's full path and hands the node to a
 * visitor, and find is a walk that stops at an equal path. Properties are read through the node's
 * stored offset and point into the blob, so the blob must outlive them.
 */
#include "fdt.h"

#include "text.h"

namespace kernel {
namespace {

constexpr uint32_t fdt_magic = 0xd00dfeed;
constexpr uint32_t token_begin = 1, token_end = 2, token_prop = 3, token_nop = 4, token_done = 9;
constexpr unsigned max_depth = 16;
constexpr unsigned path_room = 256;

// Device tree numbers are big-endian. Assembling them from bytes works on a little-endian CPU and
// at any alignment.
uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Joins n 32-bit cells, most significant first: 0x10 and 0x7D001000 give 0x107D001000. More than
// two cells keep the low 64 bits, and no cells give 0.
uint64_t cells(const uint8_t *p, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i)
    v = v << 32 | be32(p + 4 * i);
  return v;
}

// Points into the blob. A missing property has length 0, and so has a present but empty one;
// callers treat both as absent.
struct Prop {
  const uint8_t *value = nullptr;
  uint32_t length = 0;
};

// One node as the walk meets it: its full path and where its properties
// start in the structure block.
struct Node {
  char path[path_room];
  unsigned depth;
  uint32_t props;  // offset of the first token after the name
};

class Tree {
public:
  // Takes the offsets from the header unchecked, so read_fdt compares them with the blob's size
  // before it builds a Tree.
  Tree(const uint8_t *blob) : blob(blob) {
    structs = blob + be32(blob + 8);
    strings = reinterpret_cast<const char *>(blob + be32(blob + 12));
    struct_size = be32(blob + 36);
  }

  // Calls visit(node) for every node in order; stops when it returns true
  // and gives that node back.
  template <typename F> bool walk(F visit, Node *found) {
    // Static, so it keeps its storage between walks, and a match has to be copied out to the
    // caller. A visitor must not start a walk with its own visitor type, as both would share this
    // node.
    static Node node;
    unsigned ends[max_depth];  // path length at each depth
    unsigned depth = 0, length = 0;
    for (uint32_t at = 0; at + 4 <= struct_size;) {
      uint32_t token = be32(structs + at);
      at += 4;
      if (token == token_begin) {
        auto name = reinterpret_cast<const char *>(structs + at);
        unsigned n = static_cast<unsigned>(guest::text_length(name));
        // Skips the name with its terminator, padded to four bytes: 6 characters take 8 bytes, and
        // 8 characters take 12.
        at += (n + 4) & ~3u;
        if (depth >= max_depth)
          return false;
        // Remembers the path length before this node's name is added, so that the end token can
        // cut the path back to the parent.
        ends[depth] = length;
        if (depth > 0) {
          // Counts a separator, the name and the terminator. A path that does not fit ends the
          // whole walk, as too deep a nesting does.
          if (length + 1 + n + 1 > path_room)
            return false;
          // The root's path is already "/", so a separator is added from the second level on: "/",
          // "/soc", "/soc/serial".
          if (depth > 1)
            node.path[length++] = '/';
          for (unsigned i = 0; i < n; ++i)
            node.path[length++] = name[i];
        }
        if (depth == 0)
          node.path[length++] = '/';
        node.path[length] = 0;
        ++depth;
        // The root has depth 0 and its children 1; is_memory and the reserved-memory visitor
        // depend on this numbering.
        node.depth = depth - 1;
        node.props = at;
        if (visit(node)) {
          *found = node;
          return true;
        }
      } else if (token == token_end) {
        if (depth == 0)
          return false;
        length = ends[--depth];
        node.path[length] = 0;
      } else if (token == token_prop) {
        // The token is already passed here, so 8 covers the length and name offset; the value
        // follows, padded to four bytes.
        at += 8 + ((be32(structs + at) + 3) & ~3u);
      } else if (token != token_nop) {
        return false;  // token_done or garbage
      }
    }
    return false;
  }

  Prop prop(const Node &node, const char *name) const {
    // A node's properties come before its children, so the first token that is neither a property
    // nor a filler ends the search. This keeps a child's property from being taken for the node's
    // own.
    for (uint32_t at = node.props; at + 4 <= struct_size;) {
      uint32_t token = be32(structs + at);
      if (token == token_nop) {
        at += 4;
        continue;
      }
      if (token != token_prop)
        break;
      uint32_t length = be32(structs + at + 4);
      if (guest::text_equal(strings + be32(structs + at + 8), name))
        return Prop{structs + at + 12, length};
      at += 12 + ((length + 3) & ~3u);
    }
    return Prop{};
  }

  bool find(const char *path, Node *out) {
    return walk([&](const Node &n) { return guest::text_equal(n.path, path); }, out);
  }

  // A property that is missing or not exactly one cell long yields the fallback.
  uint32_t cell_count(const Node &node, const char *name, uint32_t otherwise) const {
    Prop p = prop(node, name);
    return p.length == 4 ? be32(p.value) : otherwise;
  }

private:
  const uint8_t *blob;
  const uint8_t *structs;
  const char *strings;
  uint32_t struct_size;
};

bool is_memory(Tree &t, const Node &n) {
  Prop type = t.prop(n, "device_type");
  // 7 is "memory" with its terminator. The length is tested first, so a missing property's null
  // value is not compared.
  return n.depth == 1 && type.length == 7 &&
         guest::text_equal(reinterpret_cast<const char *>(type.value), "memory");
}

void add_reg(Ram_map &map, Prop reg, uint32_t address_cells, uint32_t size_cells) {
  uint32_t entry = 4 * (address_cells + size_cells);
  // One entry is a base and a size: with 2 and 1 cells it takes 12 bytes. An entry of 0 bytes
  // would never advance, so it ends the loop at once. A trailing partial entry is ignored, as are
  // empty ranges and those beyond the map's capacity.
  for (uint32_t at = 0; entry && at + entry <= reg.length; at += entry) {
    uint64_t base = cells(reg.value + at, address_cells);
    uint64_t size = cells(reg.value + at + 4 * address_cells, size_cells);
    if (size && map.count < Ram_map::capacity)
      map.range[map.count++] = Range{base, base + size - 1};
  }
}

// The console: /chosen stdout-path (an alias or a path, options after
// ':') to a node whose parent is the root or a bus without translation.
void read_uart(Tree &t, Fdt_board &b) {
  Node chosen, aliases, uart, parent;
  if (!t.find("/chosen", &chosen))
    return;
  Prop stdout_path = t.prop(chosen, "stdout-path");
  if (!stdout_path.length)
    return;
  char path[path_room];
  unsigned n = 0;
  auto text = reinterpret_cast<const char *>(stdout_path.value);
  // Cuts the text at the options: "serial0:115200n8" leaves "serial0" as the path and 115200 as
  // the baud rate.
  while (text[n] && text[n] != ':' && n + 1 < path_room) {
    path[n] = text[n];
    ++n;
  }
  path[n] = 0;
  if (text[n] == ':') {
    const char *end;
    b.uart_baud = static_cast<uint32_t>(guest::read_unsigned(text + n + 1, &end));
  }
  // Without a leading "/" the text is an alias, and the property of that name under /aliases holds
  // the real path.
  if (path[0] != '/') {
    if (!t.find("/aliases", &aliases))
      return;
    Prop alias = t.prop(aliases, path);
    if (!alias.length)
      return;
    n = 0;
    for (auto a = reinterpret_cast<const char *>(alias.value); a[n] && n + 1 < path_room; ++n)
      path[n] = a[n];
    path[n] = 0;
  }
  if (!t.find(path, &uart))
    return;
  // The parent's path: everything before the last '/'.
  char parent_path[path_room];
  // For "/soc/serial" the last slash is at 4 and the parent is "/soc". For "/serial" it is at 0,
  // and the parent has to be written as "/" explicitly instead of an empty string.
  unsigned cut = 0;
  for (unsigned i = 0; path[i]; ++i)
    if (path[i] == '/')
      cut = i;
  for (unsigned i = 0; i < cut; ++i)
    parent_path[i] = path[i];
  parent_path[cut ? cut : 1] = 0;
  if (!cut)
    parent_path[0] = '/';
  if (!t.find(parent_path, &parent))
    return;
  Ram_map reg;
  // The cell counts that apply to a node's reg are its parent's, which is why the parent had to be
  // found.
  add_reg(reg, t.prop(uart, "reg"), t.cell_count(parent, "#address-cells", 2),
          t.cell_count(parent, "#size-cells", 1));
  if (!reg.count)
    return;
  b.uart_found = true;
  b.uart_base = reg.range[0].first;

  Prop irq = t.prop(uart, "interrupts");
  // Three cells with a first cell of 0 describe a shared peripheral interrupt of the GIC. Those
  // are numbered from 32, so 121 in the tree is interrupt 153.
  if (irq.length == 12 && be32(irq.value) == 0)
    b.uart_irq = static_cast<uint16_t>(be32(irq.value + 4) + 32);

  // The clock: "uartclk" among clock-names, the phandle's clock-frequency
  // (clock nodes with #clock-cells 0, as this board's are).
  Prop clocks = t.prop(uart, "clocks");
  Prop names = t.prop(uart, "clock-names");
  // Names and clocks are parallel lists: the position of "uartclk" among the names selects the
  // phandle. Without that name the index stays 0 and the first clock is used.
  unsigned index = 0, at = 0;
  for (unsigned i = 0; at < names.length; ++i) {
    auto name = reinterpret_cast<const char *>(names.value + at);
    if (guest::text_equal(name, "uartclk")) {
      index = i;
      break;
    }
    at += static_cast<unsigned>(guest::text_length(name)) + 1;
  }
  // One phandle takes four bytes, so index 1 needs at least 8. Returning here leaves the UART
  // found but its clock unset.
  if (clocks.length < 4 * (index + 1))
    return;
  uint32_t phandle = be32(clocks.value + 4 * index);
  Node clock;
  if (t.walk(
          [&](const Node &c) {
            Prop p = t.prop(c, "phandle");
            return p.length == 4 && be32(p.value) == phandle;
          },
          &clock))
    b.uart_clock = t.cell_count(clock, "clock-frequency", 0);
}

}  // namespace

Fdt_board read_fdt(const uint8_t *blob, uint64_t size) {
  Fdt_board b;
  // The constructor of Tree reads the header word at offset 36, so fewer than 40 bytes are refused
  // first.
  if (!blob || size < 40 || be32(blob) != fdt_magic)
    return b;
  // Stored before the comparison so that the caller can print the header's size when it does not
  // match.
  b.total_size = be32(blob + 4);
  if (b.total_size != size || be32(blob + 8) >= size || be32(blob + 12) >= size)
    return b;
  // Vouches for the header alone; a damaged structure block shows up as missing RAM or nodes.
  b.valid = true;
  Tree t(blob);
  Node root, reserved;
  if (!t.find("/", &root))
    return b;
  uint32_t ac = t.cell_count(root, "#address-cells", 2), sc = t.cell_count(root, "#size-cells", 1);
  // The visitor returns false so that the walk goes on and collects every memory node. The last
  // argument is therefore not written.
  t.walk(
      [&](const Node &n) {
        if (is_memory(t, n))
          add_reg(b.ram, t.prop(n, "reg"), ac, sc);
        return false;
      },
      &root);
  if (t.find("/reserved-memory", &reserved)) {
    uint32_t rac = t.cell_count(reserved, "#address-cells", 2);
    uint32_t rsc = t.cell_count(reserved, "#size-cells", 1);
    t.walk(
        [&](const Node &n) {
          // Direct children only, read with the cell counts of /reserved-memory itself. A child
          // without a reg property adds nothing.
          if (n.depth == 2 && guest::starts_with(n.path, "/reserved-memory/"))
            add_reg(b.reserved, t.prop(n, "reg"), rac, rsc);
          return false;
        },
        &root);
  }
  // Comes last and may give up at any step; the RAM and reserved ranges gathered above are kept.
  read_uart(t, b);
  return b;
}

}  // namespace kernel
