#include "uefi/efi_console.h"

Efi_console efi_console;

int Efi_console::write(const char *bytes, size_t count, bool) {
  SIMPLE_TEXT_OUTPUT_INTERFACE *out = system_table->ConOut;
  for (size_t i = 0; i < count; ++i) {
    CHAR16 text[2] = {static_cast<CHAR16>(static_cast<unsigned char>(bytes[i])), 0};
    out->OutputString(out, text);  // a failure is not reported
  }
  return static_cast<int>(count);
}

int Efi_console::char_ready() {
  SIMPLE_INPUT_INTERFACE *in = system_table->ConIn;
  while (pending_key == 0) {
    EFI_INPUT_KEY key;
    if (EFI_ERROR(in->ReadKeyStroke(in, &key))) {
      pending_key = 0;
      return false;
    }
    // A key with only a scan code (a cursor key) stores 0: read the next one.
    pending_key = key.UnicodeChar;
  }
  return true;
}

int Efi_console::read_char(bool blocking) {
  for (;;) {
    if (char_ready()) {
      int c = pending_key;
      pending_key = 0;
      return c;
    }
    if (!blocking)
      return -1;
  }
}
