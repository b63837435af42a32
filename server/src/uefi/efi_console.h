// The console on the firmware's simple text output and input protocols.
#pragma once

#include <stdint.h>

#include "uefi/console.h"
#include "uefi/efi.h"

class Efi_console : public Console {
public:
  bool bring_up(Mmio_register_block *) override { return true; }
  ~Efi_console() override {}
  void shut_down() override {}
  bool set_mode(unsigned long, unsigned long) override { return true; }
  int read_char(bool blocking) override;
  int char_ready() override;
  int write(const char *bytes, size_t count, bool blocking) override;
  bool set_rx_interrupt(bool) override { return false; }

  // The firmware's tables whose text protocols it uses; set at start-up.
  EFI_SYSTEM_TABLE *system_table = nullptr;
  // A character taken from the firmware and not yet handed out; 0: none.
  uint16_t pending_key = 0;
};

extern Efi_console efi_console;
