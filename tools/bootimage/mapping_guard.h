// Files the tool maps may shrink while it reads them (another program
// truncates or rewrites a module or an image). A read past the new end of
// a mapped file raises SIGBUS, which would end the tool without a word and
// leave its temporary file behind. While a mapping is guarded, the handler
// puts zero-filled memory where the file's bytes are gone and notes that the
// file shrank; the reader then reports it (Mapped_file::check_intact).
#pragma once

#include <stddef.h>

namespace bootimage {

class Mapping_guard {
public:
  // Throws Error when too many mappings are guarded at once.
  Mapping_guard(const void *begin, size_t size);
  ~Mapping_guard();
  Mapping_guard(const Mapping_guard &) = delete;
  Mapping_guard &operator=(const Mapping_guard &) = delete;

  // True once a read found the file shorter than its mapping.
  bool shrank() const;

private:
  int slot;
};

}  // namespace bootimage
