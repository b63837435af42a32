// The modules a platform contributes to the module information block (such
// as the device tree blob), beside those of the boot image.
#pragma once

#include <stdint.h>

struct q9util_q9mod_entry;

struct Contributed_module {
  // Writes the module's start and end into its entry.
  virtual void fill_entry(q9util_q9mod_entry *entry) = 0;
  Contributed_module *next = nullptr;
  const char *cmdline = nullptr;
};

// Pushed at the head; count must equal the number of linked elements.
struct Contributed_module_list {
  Contributed_module *head = nullptr;
  uint32_t count = 0;
  void push_front(Contributed_module *m) {
    m->next = head;
    head = m;
    ++count;
  }
};
