#include "bootimage/board_sim/boards.h"

#include <stdio.h>

extern "C" {
#include <libfdt.h>
}

namespace board_sim {
namespace {

constexpr uint64_t page = 4096;
constexpr uint64_t gib = 1ull << 30;
constexpr uint32_t conventional = 7, loader_code = 1;
// The stack pointer is recorded as U-Boot enters the loader; where the
// loader reads it to reserve its stack, the loader's own frames lie below
// that (the stack region the boards' consoles show starts one page lower
// than the recorded value gives).
constexpr uint64_t loader_frames = 0xc80;

// Recorded with scripts/record-board-maps.sh from U-Boot 2023.01+dfsg-2+deb12u3
// (Debian 12's u-boot-rpi, builds rpi_3 and rpi_4) on QEMU's raspi3b (7.2),
// raspi3ap (7.2) and raspi4b (10, 2 GiB), for the plain loader (0x6f pages,
// loaded at image_top - 0x6f000). U-Boot keeps to the first RAM range (below
// the VideoCore's memory), so its map is the same on the boards with more
// RAM; the ranges above 1 GiB, which the real firmware adds as free memory,
// follow the board's RAM.
// clang-format off
const std::vector<Map_entry> rpi3_map(uint64_t top) {
  // top: 0x3c000000 (1 GiB board) or 0x1c000000 (512 MiB)
  uint64_t d = top - 0x3c000000;  // wraps below: the sums wrap back
  return {{0, 0, 1}, {7, 0x1000, 0x7ef7}, {9, 0x7ef8000, 0x10}, {7, 0x7f08000, 0x32bc4 + uint64_t(int64_t(d) / int64_t(page))},
          {1, 0x3aacc000 + d, 0x6f}, {4, 0x3ab3b000 + d, 8}, {6, 0x3ab43000 + d, 2},
          {4, 0x3ab45000 + d, 1}, {6, 0x3ab46000 + d, 2}, {4, 0x3ab48000 + d, 1},
          {6, 0x3ab49000 + d, 4}, {4, 0x3ab4d000 + d, 7}, {3, 0x3ab54000 + d, 0x13fc},
          {5, 0x3bf50000 + d, 0x10}, {3, 0x3bf60000 + d, 0xa0}, {11, 0x3f100000, 1}};
}
const std::vector<Map_entry> rpi4_map(const std::vector<Memory_range> &upper) {
  std::vector<Map_entry> map = {
      {0, 0, 1}, {7, 0x1000, 0x7ee9}, {9, 0x7eea000, 0x2c}, {7, 0x7f16000, 0x32b98},
      {1, 0x3aaae000, 0x6f}, {4, 0x3ab1d000, 8}, {6, 0x3ab25000, 2}, {4, 0x3ab27000, 1},
      {6, 0x3ab28000, 2}, {4, 0x3ab2a000, 1}, {6, 0x3ab2b000, 4}, {4, 0x3ab2f000, 7},
      {3, 0x3ab36000, 0x140a}, {5, 0x3bf40000, 0x10}, {3, 0x3bf50000, 0xb0}};
  for (const Memory_range &r : upper)
    map.push_back({conventional, r.base, r.size / page});
  map.push_back({11, 0xfe100000, 1});
  return map;
}

Board raspi4b(const char *name, const char *description, uint32_t revision,
              std::vector<Memory_range> upper) {
  std::vector<Memory_range> ram = {{0, 0x3c000000}};
  ram.insert(ram.end(), upper.begin(), upper.end());
  return {name, description, 0x410fd083, 0x8, 0xfe000000, revision, 0, 0x3c000000, ram,
          rpi4_map(upper), 0x3ab1d000, 0x3bb33420 - loader_frames, Console_uart::Mini_uart, 0xfe215040,
          "U-Boot 2023.01+dfsg-2+deb12u3 rpi_4 on QEMU 10 raspi4b (2 GiB); other sizes derived"};
}

// clang-format on
// The Cortex-A76 board: no emulated board to record from, so a layout like
// U-Boot's on the others, shifted to the top of its 1 GiB, without the
// VideoCore's watchdog page; the tree in the firmware's table memory.
Board a76_board() {
  std::vector<Map_entry> map = rpi3_map(0x40000000);
  map.pop_back();
  Board b = {"a76",
             "Cortex-A76 board, 1 GiB, device tree from the firmware",
             0x414fd0b1,
             0x8,
             0x107c000000,
             0,
             0,
             0,
             {{0, gib}},
             map,
             0x3eb3b000,
             0x3fb51880 - loader_frames,
             Console_uart::Pl011,
             0x107d001000,
             "synthetic: the U-Boot layout of the other boards, shifted to 1 GiB"};
  b.device_tree = 0x7ef8000;
  return b;
}

// clang-format off
const std::vector<Board> all = {
    {"raspi3b", "Raspberry Pi 3 Model B, 1 GiB", 0x410fd034, 0x8, 0x3f000000, 0xa02082, 0,
     0x3c000000, {{0, 0x3c000000}}, rpi3_map(0x3c000000), 0x3ab3b000, 0x3bb51880 - loader_frames,
     Console_uart::Mini_uart, 0x3f215040, "U-Boot 2023.01+dfsg-2+deb12u3 rpi_3 on QEMU 7.2 raspi3b"},
    {"raspi3ap", "Raspberry Pi 3 Model A+, 512 MiB", 0x410fd034, 0x8, 0x3f000000, 0x9020e0, 0,
     0x1c000000, {{0, 0x1c000000}}, rpi3_map(0x1c000000), 0x1ab3b000, 0x1bb51880 - loader_frames,
     Console_uart::Mini_uart, 0x3f215040, "U-Boot 2023.01+dfsg-2+deb12u3 rpi_3 on QEMU 7.2 raspi3ap"},
    raspi4b("raspi4b-1g", "Raspberry Pi 4 Model B, 1 GiB", 0xa03111, {}),
    raspi4b("raspi4b", "Raspberry Pi 4 Model B, 2 GiB (as QEMU's raspi4b)", 0xb03115,
            {{gib, gib}}),
    raspi4b("raspi4b-4g", "Raspberry Pi 4 Model B, 4 GiB", 0xc03115, {{gib, 0xfc000000 - gib}}),
    raspi4b("raspi4b-8g", "Raspberry Pi 4 Model B, 8 GiB", 0xd03115,
            {{gib, 0xfc000000 - gib}, {4 * gib, 4 * gib}}),
    a76_board(),
};
// clang-format on

}  // namespace

std::vector<uint8_t> device_tree_of(const Board &board) {
  if (!board.device_tree)
    return {};
  std::vector<uint8_t> blob(0x1000);
  void *fdt = blob.data();
  auto cells = [&](const char *name, uint32_t v) { fdt_property_u32(fdt, name, v); };
  auto reg = [&](uint64_t base, uint64_t size) {
    fdt64_t r[2] = {cpu_to_fdt64(base), cpu_to_fdt64(size)};
    fdt_property(fdt, "reg", r, sizeof r);
  };
  fdt_create(fdt, int(blob.size()));
  fdt_finish_reservemap(fdt);
  fdt_begin_node(fdt, "");
  cells("#address-cells", 2);
  cells("#size-cells", 2);
  for (const Memory_range &r : board.ram) {
    char name[40];
    snprintf(name, sizeof name, "memory@%llx", static_cast<unsigned long long>(r.base));
    fdt_begin_node(fdt, name);
    fdt_property_string(fdt, "device_type", "memory");
    reg(r.base, r.size);
    fdt_end_node(fdt);
  }
  fdt_begin_node(fdt, "reserved-memory");
  cells("#address-cells", 2);
  cells("#size-cells", 2);
  fdt_property(fdt, "ranges", nullptr, 0);
  fdt_begin_node(fdt, "firmware@3ff00000");
  reg(0x3ff00000, 0x100000);
  fdt_end_node(fdt);
  fdt_end_node(fdt);
  fdt_end_node(fdt);
  fdt_finish(fdt);
  blob.resize(fdt_totalsize(fdt));
  return blob;
}

const std::vector<Board> &boards() { return all; }

const Board *find_board(const std::string &name) {
  for (const Board &b : all)
    if (name == b.name)
      return &b;
  return nullptr;
}

bool firmware_map_for(const Board &board, uint64_t image_size, std::vector<Map_entry> *map,
                      uint64_t *image_base) {
  uint64_t pages = (image_size + page - 1) / page;
  *map = board.firmware_map;
  for (size_t i = 1; i < map->size(); ++i) {
    Map_entry &code = (*map)[i];
    Map_entry &below = (*map)[i - 1];
    if (code.type != loader_code || below.type != conventional)
      continue;
    uint64_t free_first = below.first;
    if (pages == 0 || pages * page > board.image_top - free_first)
      return false;
    code.first = board.image_top - pages * page;
    code.pages = pages;
    below.pages = (code.first - free_first) / page;
    *image_base = code.first;
    return true;
  }
  return false;
}

}  // namespace board_sim
