// The attributes of the image as a whole ("q9i:" keys): platform, emulator
// command line, who made the image, where and when. None is read by the
// loader; they document the image for people and tools.
#pragma once

#include <stdint.h>

#include <string>

#include "bootimage/attribute_store.h"

namespace bootimage {

struct Image_attributes {
  std::string platform = "rpi";
  std::string qemu_cmd;
  std::string date;  // "2024-08-24 14:48:26 UTC+0000"
  std::string host, name, user;
  std::string info_url;
  std::string tool;  // which tool wrote the image ("bootimage 0.1"); empty: not recorded

  // The "q9i:" records in the order the image stores them; creation and
  // modification values are the same for a freshly built image.
  Attribute_store records() const;
};

// "year-month-day hours:minutes:seconds zone+hhmm", in UTC or local time.
std::string format_date(int64_t seconds, bool utc);
// Decimal seconds since 1970; throws naming what for anything else.
int64_t parse_seconds(const char *text, const std::string &what);

// The attributes of an image this tool writes. Where the date, user, name
// and host come from when no option sets them: with SOURCE_DATE_EPOCH set
// (a reproducible build), that time in UTC and empty user, name and host;
// otherwise the current local time and the user's account, full name and
// the host name.
struct Identity_sources {
  const char *source_date_epoch = nullptr;  // the variable's value, or null
};
Image_attributes default_image_attributes(const Identity_sources &sources);

}  // namespace bootimage
