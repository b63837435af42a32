// A boot image as another writer of the format may lay it out: the module
// attribute blocks between the image attribute block and the module
// information header, below everything the loader reserves. The end-to-end
// boots use it (scripts/rpi-e2e-test.sh); otherwise the image is the one
// "bootimage build" writes for the same list.
//   blocks_before_header_image TEMPLATE OUTPUT LOADER_CMDLINE LIST_FILE
#include <stdio.h>

#include <iostream>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/image_writer.h"
#include "bootimage/module_list.h"
#include "bootimage/output_file.h"
#include "fakes/image_in_memory.h"

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s TEMPLATE OUTPUT LOADER_CMDLINE LIST_FILE\n", argv[0]);
    return 2;
  }
  try {
    bootimage::Build_request request;
    request.loader_cmdline = argv[3];
    request.modules = bootimage::read_module_list(argv[4]);
    request.image_attributes = bootimage::default_image_attributes({"0"});
    request.attribute_blocks_before_header = true;
    std::vector<uint8_t> tmpl = bootimage::read_file(argv[1]);
    bootimage::Built_image image = Fake::build_image(&tmpl, request);
    bootimage::Output_file out(argv[2], bootimage::Output_file::Existing::replace, std::cerr);
    out.write_at(image.bytes.data(), image.bytes.size(), 0);
    out.commit();
  } catch (const bootimage::Error &e) {
    fprintf(stderr, "blocks_before_header_image: %s\n", e.what());
    return 1;
  }
  return 0;
}
