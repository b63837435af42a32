// Measured boot: with a TPM behind the firmware, the loader's command line
// and every module with its command line are measured into it (the list in
// measured_boot_events.h) before any module is moved or unpacked. Without
// one nothing happens and nothing is printed.
#pragma once

// Measures the boot image; a measurement the firmware refuses stops the
// boot (it must not go on unmeasured). "-tpmreport" on the loader's command
// line prints the loader's PCRs in every active bank and the log's events
// in them afterwards, for tests that compare them with the image tool's
// prediction. Locates the module information itself (init_modules_infos,
// which may run again later): it runs before a platform is selected.
void measure_boot_image();
