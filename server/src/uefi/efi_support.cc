/*
 * Keeps the firmware's image handle and system table and wraps the firmware services built on
 * them: page allocation, memory map walks, the loaded image's extent and a cold reset. start_up
 * has to run first, because it stores the table the other methods start from; without one they
 * report failure or do nothing. Both map walks share one helper, which borrows its buffer through
 * allocate_pages and free_pages.
 */
#include "uefi/efi_support.h"

#include "address.h"
#include "uefi/efi_console.h"
#include "uefi/output.h"

Efi_support efi_support;

namespace {

EFI_GUID acpi_20_table_guid = {
    0x8868e871, 0xe4f1, 0x11d3, {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
EFI_GUID acpi_10_table_guid = {
    0xeb9d2d30, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

// gnu-efi's Print takes CHAR16 text; u"" literals are char16_t.
const CHAR16 *w(const char16_t *s) { return reinterpret_cast<const CHAR16 *>(s); }

}  // namespace

void Efi_support::start_up(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE *table) {
  image = image_handle;
  system_table = table;
  InitializeLib(image_handle, table);
  Print(w(u"EFI Q9::Bootstrap\n\r"));
  // The console's write goes through this pointer, so it is set before output is switched over.
  efi_console.system_table = table;
  rt::set_console(&efi_console);

  void *found = nullptr;
  // The ACPI 2.0 entry is preferred because its RSDP can also carry the 64-bit XSDT address.
  if (LibGetSystemConfigurationTable(&acpi_20_table_guid, &found) == EFI_SUCCESS ||
      LibGetSystemConfigurationTable(&acpi_10_table_guid, &found) == EFI_SUCCESS) {
    rsdp = to_address(found);
    return;
  }
  rsdp = 0;
  Print(w(u"No RSDP found in EFI system table\n\r"));
}

namespace {

constexpr uint64_t page_size = 4096;

EFI_BOOT_SERVICES *boot_services(const Efi_support &efi) {
  return efi.system_table ? efi.system_table->BootServices : nullptr;
}

}  // namespace

uint64_t Efi_support::allocate_pages(uint64_t count, uint64_t last_byte) {
  EFI_BOOT_SERVICES *bs = boot_services(*this);
  if (!bs || !bs->AllocatePages || count == 0)
    return 0;
  // In: the highest address the pages may reach. Out: where they start.
  EFI_PHYSICAL_ADDRESS address = last_byte;
  if (bs->AllocatePages(AllocateMaxAddress, EfiLoaderData, count, &address) != EFI_SUCCESS)
    return 0;
  return address;
}

void Efi_support::free_pages(uint64_t address, uint64_t count) {
  EFI_BOOT_SERVICES *bs = boot_services(*this);
  if (bs && bs->FreePages)
    bs->FreePages(address, count);
}

namespace {

enum class Ranges { Used, Memory };

bool wanted(const EFI_MEMORY_DESCRIPTOR &d, Ranges which) {
  if (which == Ranges::Used)
    return d.Type != EfiConventionalMemory;
  return d.Type != EfiMemoryMappedIO && d.Type != EfiMemoryMappedIOPortSpace;
}

// Reads the memory map into pages the firmware lends for it and calls visit
// with every non-empty range of the kind asked for.
bool for_each_map_range(Efi_support &efi, Ranges which, Efi_support::Range_visitor visit,
                        void *context) {
  EFI_BOOT_SERVICES *bs = boot_services(efi);
  if (!bs || !bs->GetMemoryMap)
    return false;
  UINTN size = 0, key = 0, descriptor_size = 0;
  UINT32 version = 0;
  // With size 0 this is expected to fail with EFI_BUFFER_TOO_SMALL, filling in the needed size and
  // the descriptor size.
  EFI_STATUS status = bs->GetMemoryMap(&size, nullptr, &key, &descriptor_size, &version);
  // The pages lent for the map may split a range in two: room for two more
  // descriptors, and a few more tries should the map still grow.
  for (unsigned tries = 0; status == EFI_BUFFER_TOO_SMALL && tries < 4; ++tries) {
    if (descriptor_size < sizeof(EFI_MEMORY_DESCRIPTOR))
      return false;
    // For size 4800 and 48-byte descriptors: (4800 + 96 + 4095) / 4096 gives 2 pages.
    uint64_t pages = (size + 2 * descriptor_size + page_size - 1) / page_size;
    uint64_t buffer = efi.allocate_pages(pages, ~0ULL);
    if (!buffer)
      return false;
    // Offers the whole buffer; on success the call lowers size to the bytes written, which bounds
    // the walk.
    size = pages * page_size;
    status = bs->GetMemoryMap(&size, to_pointer<EFI_MEMORY_DESCRIPTOR>(buffer), &key,
                              &descriptor_size, &version);
    if (status == EFI_SUCCESS) {
      // The stride is the firmware's descriptor_size, which may be larger than the struct.
      for (UINTN at = 0; at + descriptor_size <= size; at += descriptor_size) {
        const auto *d = to_pointer<const EFI_MEMORY_DESCRIPTOR>(buffer + at);
        if (!wanted(*d, which) || d->NumberOfPages == 0)
          continue;
        uint64_t first = d->PhysicalStart;
        uint64_t bytes = d->NumberOfPages * page_size;
        // A range reaching past the top of the address space ends there.
        uint64_t last = d->NumberOfPages > (~0ULL - first) / page_size ? ~0ULL : first + bytes - 1;
        // The buffer is still allocated here, so a walk over used ranges also reports the buffer's
        // own pages.
        visit(context, first, last);
      }
    }
    // Freed after a failed try too: size then holds the new requirement, and the next try
    // allocates afresh.
    efi.free_pages(buffer, pages);
  }
  return status == EFI_SUCCESS;
}

}  // namespace

bool Efi_support::for_each_used_range(Range_visitor visit, void *context) {
  return for_each_map_range(*this, Ranges::Used, visit, context);
}

bool Efi_support::for_each_memory_range(Range_visitor visit, void *context) {
  return for_each_map_range(*this, Ranges::Memory, visit, context);
}

bool Efi_support::loaded_image(uint64_t *base, uint64_t *size) {
  EFI_BOOT_SERVICES *bs = boot_services(*this);
  if (!bs || !bs->HandleProtocol)
    return false;
  EFI_GUID guid = LOADED_IMAGE_PROTOCOL;
  void *interface = nullptr;
  // On failure neither output is written, so callers must check the result first.
  if (bs->HandleProtocol(image, &guid, &interface) != EFI_SUCCESS || !interface)
    return false;
  const auto *li = static_cast<const EFI_LOADED_IMAGE *>(interface);
  *base = to_address(li->ImageBase);
  *size = li->ImageSize;
  return true;
}

// Comes back to the caller if there is no reset service to call.
void Efi_support::reset_cold() {
  EFI_RUNTIME_SERVICES *rs = system_table ? system_table->RuntimeServices : nullptr;
  if (rs && rs->ResetSystem)
    rs->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}
