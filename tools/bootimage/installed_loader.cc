/*
 * Derives the loader's path from the directory of the running executable and a relative path fixed
 * at build time.
 */
#include "bootimage/installed_loader.h"

#include <limits.h>
#include <unistd.h>

namespace bootimage {

std::string installed_loader_path() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return "";
  // readlink adds no terminating zero, so the length must come from n.
  std::string exe(self, static_cast<size_t>(n));
  size_t slash = exe.find_last_of('/');
  std::string bin = slash == std::string::npos ? "." : exe.substr(0, slash);
  return bin + "/" + BOOTIMAGE_LOADER_FROM_BIN;
}

}  // namespace bootimage
