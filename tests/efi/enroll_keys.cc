// A UEFI program for QEMU's firmware in setup mode (an empty variable
// store): it writes the Secure Boot keys from the FAT drive it was started
// from, \keys\db.auth, \keys\KEK.auth and \keys\PK.auth (signed EFI
// signature lists as efitools' sign-efi-sig-list makes them), in that order
// since writing PK ends setup mode, prints one line per key and resets the
// machine, so that the variable store holds them for the next boot.
#include <stdint.h>

#include "uefi/efi.h"

namespace {

EFI_SYSTEM_TABLE *st;

void print(const char16_t *text) {
  st->ConOut->OutputString(st->ConOut, reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(text)));
}

void print_status(EFI_STATUS s) {
  char16_t digits[20];
  unsigned i = sizeof digits / sizeof digits[0] - 1;
  digits[i] = 0;
  uint64_t v = s & ~EFI_ERROR_MASK;
  do {
    digits[--i] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v);
  print(s & EFI_ERROR_MASK ? u"error " : u"status ");
  print(digits + i);
}

[[noreturn]] void stop(const char16_t *what, EFI_STATUS s) {
  print(u"enroll-keys: ");
  print(what);
  print(u": ");
  print_status(s);
  print(u"\r\n");
  st->RuntimeServices->ResetSystem(EfiResetShutdown, s, 0, nullptr);
  for (;;) {
  }
}

EFI_FILE_HANDLE open_root(EFI_HANDLE image) {
  EFI_GUID loaded_image_guid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  EFI_GUID file_system_guid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
  EFI_LOADED_IMAGE *loaded = nullptr;
  EFI_STATUS s = st->BootServices->HandleProtocol(image, &loaded_image_guid,
                                                  reinterpret_cast<void **>(&loaded));
  if (EFI_ERROR(s))
    stop(u"no loaded image protocol", s);
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fs = nullptr;
  s = st->BootServices->HandleProtocol(loaded->DeviceHandle, &file_system_guid,
                                       reinterpret_cast<void **>(&fs));
  if (EFI_ERROR(s))
    stop(u"the start drive has no file system", s);
  EFI_FILE_HANDLE root = nullptr;
  s = fs->OpenVolume(fs, &root);
  if (EFI_ERROR(s))
    stop(u"cannot open the drive", s);
  return root;
}

// The whole file, in pool memory.
void *read_file(EFI_FILE_HANDLE root, const char16_t *path, UINTN *size) {
  EFI_FILE_HANDLE file = nullptr;
  EFI_STATUS s = root->Open(root, &file, reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(path)),
                            EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(s))
    stop(path, s);
  EFI_GUID info_guid = EFI_FILE_INFO_ID;
  uint8_t info_bytes[512];
  UINTN info_size = sizeof info_bytes;
  s = file->GetInfo(file, &info_guid, &info_size, info_bytes);
  if (EFI_ERROR(s))
    stop(path, s);
  *size = static_cast<UINTN>(reinterpret_cast<EFI_FILE_INFO *>(info_bytes)->FileSize);
  void *data = nullptr;
  s = st->BootServices->AllocatePool(EfiLoaderData, *size, &data);
  if (EFI_ERROR(s))
    stop(path, s);
  s = file->Read(file, size, data);
  if (EFI_ERROR(s))
    stop(path, s);
  file->Close(file);
  return data;
}

void enroll(EFI_FILE_HANDLE root, const char16_t *path, const char16_t *name, EFI_GUID guid) {
  UINTN size = 0;
  void *data = read_file(root, path, &size);
  const UINT32 attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                            EFI_VARIABLE_RUNTIME_ACCESS |
                            EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
  EFI_STATUS s = st->RuntimeServices->SetVariable(
      reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(name)), &guid, attributes, size, data);
  if (EFI_ERROR(s))
    stop(name, s);
  print(u"enroll-keys: wrote ");
  print(name);
  print(u"\r\n");
}

}  // namespace

extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table) {
  st = system_table;
  EFI_FILE_HANDLE root = open_root(image);
  const EFI_GUID global = EFI_GLOBAL_VARIABLE;
  const EFI_GUID image_security = {
      0xd719b2cb, 0x3d3a, 0x4596, {0xa3, 0xbc, 0xda, 0xd0, 0x0e, 0x67, 0x65, 0x6f}};
  enroll(root, u"\\keys\\db.auth", u"db", image_security);
  enroll(root, u"\\keys\\KEK.auth", u"KEK", global);
  enroll(root, u"\\keys\\PK.auth", u"PK", global);
  print(u"enroll-keys: done, resetting\r\n");
  st->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
