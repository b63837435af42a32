// The plain loader that "cmake --install" puts beside the tool:
// PREFIX/share/bootstrap/bootstrap.efi for PREFIX/bin/bootimage. build uses
// it when no template is given.
#pragma once

#include <string>

namespace bootimage {

// Where the installed loader belongs for the running program (it may be
// missing); empty when the program's own path is unknown.
std::string installed_loader_path();

}  // namespace bootimage
