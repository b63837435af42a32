// The CPU identification block of the kernel info page: the 64-bit word
// each system register's value goes to. Words not listed are not written
// and keep what the kernel image holds.
#pragma once

#include "hw/machine.h"

namespace Cpu_id_block {

using Machine::Sysreg;

constexpr unsigned begin = 0x1f8, end = 0x2f8;

struct Word {
  unsigned offset;  // in the kernel info page
  Sysreg reg;
};

constexpr Word words[] = {
    {0x1f8, Sysreg::Midr_el1},         {0x200, Sysreg::Mpidr_el1},
    {0x208, Sysreg::Revidr_el1},       {0x210, Sysreg::Id_pfr0_el1},
    {0x218, Sysreg::Id_pfr1_el1},      {0x228, Sysreg::Id_dfr0_el1},
    {0x230, Sysreg::Id_afr0_el1},      {0x238, Sysreg::Id_mmfr0_el1},
    {0x240, Sysreg::Id_mmfr1_el1},     {0x248, Sysreg::Id_mmfr2_el1},
    {0x250, Sysreg::Id_mmfr3_el1},     {0x258, Sysreg::Id_isar0_el1},
    {0x260, Sysreg::Id_isar1_el1},     {0x268, Sysreg::Id_isar2_el1},
    {0x270, Sysreg::Id_isar3_el1},     {0x278, Sysreg::Id_isar4_el1},
    {0x280, Sysreg::Id_isar5_el1},     {0x288, Sysreg::Id_isar6_el1},
    {0x2a8, Sysreg::Id_aa64dfr0_el1},  {0x2b0, Sysreg::Id_aa64dfr1_el1},
    {0x2b8, Sysreg::Id_aa64isar0_el1}, {0x2c0, Sysreg::Id_aa64isar1_el1},
    {0x2c8, Sysreg::Id_aa64isar2_el1}, {0x2d0, Sysreg::Id_aa64mmfr0_el1},
    {0x2d8, Sysreg::Id_aa64mmfr1_el1}, {0x2e8, Sysreg::Id_aa64pfr0_el1},
    {0x2f0, Sysreg::Id_aa64pfr1_el1},
};

}  // namespace Cpu_id_block
