#include "fakes/fake_firmware.h"

#include <string.h>

#include <stdexcept>

namespace Fake {

const EFI_GUID acpi_20_guid = {0x8868e871, 0xe4f1, 0x11d3,
                               {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
const EFI_GUID acpi_10_guid = {0xeb9d2d30, 0x2d88, 0x11d3,
                               {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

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

EFI_STATUS EFIAPI read_key_stroke(SIMPLE_INPUT_INTERFACE *, EFI_INPUT_KEY *key) {
  Firmware *fw = active_firmware;
  ++fw->read_key_calls;
  if (fw->keys.empty())
    return EFI_NOT_READY;
  *key = fw->keys.front();
  fw->keys.pop_front();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI reset_system(EFI_RESET_TYPE type, EFI_STATUS, UINTN, CHAR16 *) {
  active_firmware->resets.push_back(type);
  throw Firmware_reset{type};
}

}  // namespace

Firmware::Firmware() {
  if (active_firmware)
    throw std::logic_error("only one fake firmware at a time");
  active_firmware = this;
  con_out.OutputString = output_string;
  con_in.ReadKeyStroke = read_key_stroke;
  runtime.ResetSystem = reset_system;
  system_table.ConOut = &con_out;
  system_table.ConIn = &con_in;
  system_table.RuntimeServices = &runtime;
}

Firmware::~Firmware() { active_firmware = nullptr; }

Firmware *Firmware::active() { return active_firmware; }

void Firmware::add_config_table(const EFI_GUID &guid, void *table) {
  config.push_back({guid, table});
  system_table.NumberOfTableEntries = config.size();
  system_table.ConfigurationTable = config.data();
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
