/*
 * Plays the firmware side of UEFI for the loader under test. The table entries are plain functions
 * with no object argument, so they reach the test's scripted input and records through
 * active_firmware, which the constructor sets and the destructor clears. A Firmware must therefore
 * exist before the loader calls any of them, Print or InitializeLib. Page allocation keeps one
 * used flag per pool page; AllocatePages and FreePages change the flags, and the memory map can be
 * built to show them.
 */
#include "fakes/fake_firmware.h"

#include <string.h>

#include <stdexcept>

#include "address.h"
#include "fakes/fake_machine.h"

namespace Fake {

const EFI_GUID acpi_20_guid = {
    0x8868e871, 0xe4f1, 0x11d3, {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
const EFI_GUID acpi_10_guid = {
    0xeb9d2d30, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
const EFI_GUID device_tree_guid = {
    0xb1b621d5, 0xf19c, 0x41a5, {0x83, 0x0b, 0xd9, 0x15, 0x2c, 0x69, 0xaa, 0xe0}};

namespace {

Firmware *active_firmware;

std::u16string text16(const CHAR16 *s) {
  std::u16string out;
  for (; *s; ++s)
    out.push_back(static_cast<char16_t>(*s));
  return out;
}

EFI_STATUS EFIAPI output_string(SIMPLE_TEXT_OUTPUT_INTERFACE *, CHAR16 *s) {
  active_firmware->output_calls.push_back(text16(s));
  return EFI_SUCCESS;
}

// Each poll spends the machine's budget, so a loader that waits for a key after the script has run
// out ends with an exception instead of hanging the test.
EFI_STATUS EFIAPI read_key_stroke(SIMPLE_INPUT_INTERFACE *, EFI_INPUT_KEY *key) {
  Firmware *fw = active_firmware;
  ++fw->read_key_calls;
  Machine::get().spend_budget();
  if (fw->keys.empty())
    return EFI_NOT_READY;
  *key = fw->keys.front();
  fw->keys.pop_front();
  return EFI_SUCCESS;
}

// Throws because a real reset does not return to its caller; the type is recorded first, so it can
// still be checked after the stack has unwound.
EFI_STATUS EFIAPI reset_system(EFI_RESET_TYPE type, EFI_STATUS, UINTN, CHAR16 *) {
  active_firmware->resets.push_back(type);
  throw Firmware_reset{type};
}

}  // namespace

// The boot services, with access to the active firmware's records.
struct Boot_services_calls {
  static constexpr uint64_t page = 4096;

  // Follows the UEFI two-call pattern: a short or null buffer gets EFI_BUFFER_TOO_SMALL and the
  // size needed, e.g. 3 descriptors of 48 bytes give 144. The descriptor size, version and key are
  // set in both cases. The key is the call count, so it differs from call to call.
  static EFI_STATUS EFIAPI get_memory_map(UINTN *size, EFI_MEMORY_DESCRIPTOR *map, UINTN *key,
                                          UINTN *descriptor_size, UINT32 *version) {
    Firmware *fw = active_firmware;
    ++fw->memory_map_calls;
    const std::vector<EFI_MEMORY_DESCRIPTOR> shown = fw->shown_map();
    UINTN needed = shown.size() * fw->descriptor_size;
    *descriptor_size = fw->descriptor_size;
    *version = EFI_MEMORY_DESCRIPTOR_VERSION;
    *key = fw->memory_map_calls;
    if (*size < needed || !map) {
      *size = needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    memset(map, 0xee, needed);  // the padding of a larger descriptor holds anything
    for (size_t i = 0; i < shown.size(); ++i)
      memcpy(reinterpret_cast<uint8_t *>(map) + i * fw->descriptor_size, &shown[i],
             sizeof(EFI_MEMORY_DESCRIPTOR));
    *size = needed;
    return EFI_SUCCESS;
  }

  // First fit over the pool, from the bottom or the top. With 16 pages at 0x30000000, a top-down
  // request for 2 pages tries page 14 first and returns 0x3000e000 if both are free. The request
  // is recorded before any check, so a refused one is kept too, with address 0.
  static EFI_STATUS EFIAPI allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN pages,
                                          EFI_PHYSICAL_ADDRESS *memory) {
    Firmware *fw = active_firmware;
    fw->allocations.push_back({how, type, pages, *memory, 0});
    if (!fw->pool_size || pages == 0)
      return EFI_OUT_OF_RESOURCES;
    size_t total = fw->pool_used.size();
    for (size_t n = 0; n + pages <= total; ++n) {
      size_t first = fw->top_down ? total - pages - n : n;
      uint64_t address = fw->pool_base + first * page;
      // The limit is the last byte allowed, hence the - 1. Going up, later candidates lie higher
      // still, so the search ends; going down, a lower one may yet fit.
      if (how == AllocateMaxAddress && address + pages * page - 1 > *memory) {
        if (fw->top_down)
          continue;
        break;
      }
      // Candidates lie a whole number of pages above pool_base, so an address between two pages
      // matches none and ends in EFI_NOT_FOUND.
      if (how == AllocateAddress && address != *memory)
        continue;
      bool free = true;
      for (size_t i = first; i < first + pages && free; ++i)
        free = !fw->pool_used[i];
      if (!free)
        continue;
      for (size_t i = first; i < first + pages; ++i)
        fw->pool_used[i] = true;
      *memory = address;
      fw->allocations.back().address = address;
      return EFI_SUCCESS;
    }
    return how == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  }

  static EFI_STATUS EFIAPI locate_protocol(EFI_GUID *guid, VOID *, VOID **interface) {
    for (const auto &[g, i] : active_firmware->protocols)
      if (memcmp(&g, guid, sizeof g) == 0) {
        *interface = i;
        return EFI_SUCCESS;
      }
    *interface = nullptr;
    return EFI_NOT_FOUND;
  }

  // The call is recorded even if refused. A range must lie wholly inside the pool; the page index
  // is the distance from pool_base, so 0x30003000 in a pool at 0x30000000 is page 3.
  static EFI_STATUS EFIAPI free_pages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
    Firmware *fw = active_firmware;
    fw->frees.push_back({memory, pages});
    if (!fw->pool_size || memory < fw->pool_base ||
        memory + pages * page > fw->pool_base + fw->pool_size)
      return EFI_NOT_FOUND;
    for (size_t i = (memory - fw->pool_base) / page, n = 0; n < pages; ++i, ++n)
      fw->pool_used[i] = false;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI handle_protocol(EFI_HANDLE handle, EFI_GUID *protocol,
                                           VOID **interface) {
    Firmware *fw = active_firmware;
    const EFI_GUID loaded_image_guid = LOADED_IMAGE_PROTOCOL;
    if (!fw->has_loaded_image || handle != fw->loaded_image_handle ||
        memcmp(protocol, &loaded_image_guid, sizeof loaded_image_guid) != 0)
      return EFI_UNSUPPORTED;
    *interface = &fw->loaded_image;
    return EFI_SUCCESS;
  }
};

Firmware::Firmware() {
  // Throwing here leaves the existing firmware active: the destructor does not run for an object
  // whose constructor failed.
  if (active_firmware)
    throw std::logic_error("only one fake firmware at a time");
  active_firmware = this;
  con_out.OutputString = output_string;
  con_in.ReadKeyStroke = read_key_stroke;
  runtime.ResetSystem = reset_system;
  system_table.ConOut = &con_out;
  system_table.ConIn = &con_in;
  system_table.RuntimeServices = &runtime;
  boot.GetMemoryMap = Boot_services_calls::get_memory_map;
  boot.AllocatePages = Boot_services_calls::allocate_pages;
  boot.FreePages = Boot_services_calls::free_pages;
  boot.HandleProtocol = Boot_services_calls::handle_protocol;
  boot.LocateProtocol = Boot_services_calls::locate_protocol;
  system_table.BootServices = &boot;
  ST = &system_table;  // as InitializeLib would set it
}

Firmware::~Firmware() {
  active_firmware = nullptr;
  // InitializeLib may have pointed ST at another table, which is left alone.
  if (ST == &system_table)
    ST = nullptr;
}

Firmware *Firmware::active() { return active_firmware; }

void Firmware::add_config_table(const EFI_GUID &guid, void *table) {
  config.push_back({guid, table});
  // push_back may move the array, so the table's pointer is refreshed along with the count on each
  // addition.
  system_table.NumberOfTableEntries = config.size();
  system_table.ConfigurationTable = config.data();
}

void Firmware::add_protocol(const EFI_GUID &guid, void *interface) {
  protocols.push_back({guid, interface});
}

void Firmware::add_memory(uint32_t type, uint64_t first, uint64_t pages) {
  EFI_MEMORY_DESCRIPTOR d{};
  d.Type = type;
  d.PhysicalStart = first;
  d.NumberOfPages = pages;
  memory_map.push_back(d);
}

void Firmware::set_loaded_image(EFI_HANDLE handle, uint64_t base, uint64_t size) {
  has_loaded_image = true;
  loaded_image_handle = handle;
  loaded_image.ImageBase = to_pointer<VOID>(base);
  loaded_image.ImageSize = size;
}

void Firmware::offer_pages(uint64_t base, uint64_t size) {
  pool = std::make_unique<Sim_ram>(base, size);
  lend_pages(base, size);
}

// Starts with all pages free, forgetting what an earlier pool had lent. A partial page at the end
// is not offered: 0x10000 bytes give 16 flags, and so do 0x10800.
void Firmware::lend_pages(uint64_t base, uint64_t size) {
  pool_base = base;
  pool_size = size;
  pool_used.assign(size / Boot_services_calls::page, false);
}

// Merges each run of used pages into one EfiLoaderData descriptor: pages 14 and 15 of a pool at
// 0x30000000 become 2 pages at 0x3000e000. It goes before the first entry with a higher start,
// which keeps an ascending memory_map in order. Existing entries are neither split nor shortened,
// so an entry that covers the pool overlaps the new one.
std::vector<EFI_MEMORY_DESCRIPTOR> Firmware::shown_map() const {
  std::vector<EFI_MEMORY_DESCRIPTOR> shown = memory_map;
  if (!map_shows_allocations)
    return shown;
  for (size_t i = 0; i < pool_used.size();) {
    if (!pool_used[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < pool_used.size() && pool_used[end])
      ++end;
    EFI_MEMORY_DESCRIPTOR d{};
    d.Type = EfiLoaderData;
    d.PhysicalStart = pool_base + i * Boot_services_calls::page;
    d.NumberOfPages = end - i;
    auto at = shown.begin();
    while (at != shown.end() && at->PhysicalStart <= d.PhysicalStart)
      ++at;
    shown.insert(at, d);
    i = end;
  }
  return shown;
}

uint64_t Firmware::pages_in_use() const {
  uint64_t n = 0;
  for (bool used : pool_used)
    n += used;
  return n;
}

std::string Firmware::output_text() const {
  std::string out;
  for (auto &call : output_calls)
    for (char16_t c : call)
      out.push_back(c <= 0xff ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace Fake

// The gnu-efi library functions, as the host build provides them.
extern "C" {

VOID InitializeLib(EFI_HANDLE image, EFI_SYSTEM_TABLE *table) {
  Fake::Firmware *fw = Fake::active_firmware;
  ++fw->initialize_calls;
  fw->initialized_image = image;
  fw->initialized_table = table;
  ST = table;
}

// Only plain text is passed by the loader: no conversions are expanded.
UINTN Print(const CHAR16 *fmt, ...) {
  Fake::Firmware *fw = Fake::active_firmware;
  std::u16string s = Fake::text16(fmt);
  fw->print_calls.push_back(s);
  fw->output_calls.push_back(s);
  return s.size();
}

// Searches the table ST points at, not the active firmware, so it sees whatever table
// InitializeLib was given. A null ST finds nothing, and *table is left unwritten when there is no
// match.
EFI_STATUS LibGetSystemConfigurationTable(EFI_GUID *guid, VOID **table) {
  EFI_SYSTEM_TABLE *st = ST;
  for (UINTN i = 0; st && i < st->NumberOfTableEntries; ++i)
    if (memcmp(&st->ConfigurationTable[i].VendorGuid, guid, sizeof *guid) == 0) {
      *table = st->ConfigurationTable[i].VendorTable;
      return EFI_SUCCESS;
    }
  return EFI_NOT_FOUND;
}

EFI_SYSTEM_TABLE *ST;

}  // extern "C"
