// Where a signing key's passphrase may come from: the one environment
// variable, which signing reads and no program the tool runs gets to see.
#pragma once

namespace bootimage {

constexpr char passphrase_variable[] = "BOOTIMAGE_KEY_PASSPHRASE";

}  // namespace bootimage
