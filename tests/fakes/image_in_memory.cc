#include "fakes/image_in_memory.h"

#include <string.h>

#include "bootimage/loaded_image.h"
#include "bootimage/module_compression.h"
#include "bootimage/pe_image.h"
#include "bootimage/stream_writer.h"
#include "fakes/synthetic_template.h"

namespace Fake {

namespace {

class Memory_sink : public bootimage::Image_sink {
public:
  explicit Memory_sink(std::vector<uint8_t> &bytes) : bytes(bytes) {}
  void set_size(uint64_t size) override { bytes.assign(size, 0); }
  // The writer's pieces never overlap, and the buffer is sized before they
  // come: threads may write at once.
  void write_at(const void *data, size_t size, uint64_t offset) override {
    if (size)
      memcpy(bytes.data() + offset, data, size);
  }

private:
  std::vector<uint8_t> &bytes;
};

}  // namespace

bootimage::Built_image write_image(const std::vector<uint8_t> *tmpl,
                                   const bootimage::Build_request &request) {
  bootimage::Image_plan plan = bootimage::plan_image(tmpl ? *tmpl : synthetic_template(), request);
  std::vector<uint8_t> file;
  Memory_sink sink(file);
  bootimage::stream_image(plan, request, sink);
  bootimage::Built_image image = std::move(plan.layout);
  image.bytes = std::move(file);
  return image;
}

bootimage::Built_image build_image(const std::vector<uint8_t> *tmpl,
                                   const bootimage::Build_request &request) {
  std::vector<std::string> warnings;
  bootimage::Build_request ordered = bootimage::checked_request(request, &warnings);
  bootimage::compress_modules(ordered, &warnings);
  bootimage::Built_image image = write_image(tmpl, ordered);
  image.warnings = std::move(warnings);
  return image;
}

std::vector<uint8_t> loaded_memory(const std::vector<uint8_t> &file) {
  bootimage::Pe_image pe = bootimage::parse_pe(file, "image");
  std::vector<uint8_t> memory(pe.size_of_image);
  bootimage::Loaded_image(file.data(), file.size(), pe).copy_to(memory.data());
  return memory;
}

}  // namespace Fake
