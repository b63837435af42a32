// Group 3: the image tool against cat and md5sum of the same module files.
#pragma once

#include <string>

namespace bench {

struct Image_tool_paths {
  std::string tool;      // the bootimage program
  std::string tmpl;      // the loader image (bootstrap.efi)
  std::string work_dir;  // module files and outputs
};

void run_image_tool_group(unsigned reps, const Image_tool_paths &paths);

}  // namespace bench
