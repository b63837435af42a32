/*
 * Takes one snapshot of the UEFI memory map and prints it as lines that begin with "fwmap:", the
 * stack pointer, image place and call status first, then one line per descriptor and an end line.
 */
#include "uefi/firmware_map_print.h"

#ifdef BOOT_PRINT_FIRMWARE_MAP
#include "hw/image.h"
#include "hw/machine.h"
#include "uefi/efi.h"
#include "uefi/efi_support.h"
#include "uefi/output.h"

void print_firmware_map() {
  EFI_BOOT_SERVICES *bs = efi_support.system_table->BootServices;
  uint8_t buffer[6 * 1024];  // on the stack: the image keeps its size
  UINTN size = sizeof buffer, key = 0, descriptor_size = 0;
  UINT32 version = 0;
  EFI_STATUS status = bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(buffer),
                                       &key, &descriptor_size, &version);
  rt::printf("fwmap: sp %llx image %llx size %llx status %llx descriptor %llu\n",
             (unsigned long long)Machine::stack_pointer(), (unsigned long long)Image::image_base(),
             (unsigned long long)Image::image_size(), (unsigned long long)status,
             (unsigned long long)descriptor_size);
  // Steps by the descriptor size the firmware reports, which may exceed
  // sizeof(EFI_MEMORY_DESCRIPTOR). A failed call, such as a map larger than the buffer, prints the
  // status and no ranges.
  for (UINTN at = 0; status == EFI_SUCCESS && at + descriptor_size <= size; at += descriptor_size) {
    const auto *d = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(buffer + at);
    rt::printf("fwmap: %u %llx %llx %llx\n", (unsigned)d->Type,
               (unsigned long long)d->PhysicalStart, (unsigned long long)d->NumberOfPages,
               (unsigned long long)d->Attribute);
  }
  rt::printf("fwmap: end\n");
}
#else
void print_firmware_map() {}
#endif
