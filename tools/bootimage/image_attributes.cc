/*
 * Collects what an image says about its own making and turns it into records.
 * default_image_attributes fills the fields, taking the date through format_date, and records()
 * later lists them in storage order. A set SOURCE_DATE_EPOCH ends the filling early, before clock,
 * account or host name is consulted, so these cannot differ between builds.
 */
#include "bootimage/image_attributes.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "bootimage/error.h"
#include "bootimage/text_escape.h"
#include "bootimage/version.h"

namespace bootimage {

Attribute_store Image_attributes::records() const {
  Attribute_store r = {
      {"q9i:PT", platform},
      {"q9i:QEMUcmd", qemu_cmd},
      {"q9i:creation-date", date},
      {"q9i:modification-date", date},
      {"q9i:creation-host", host},
      {"q9i:creation-name", name},
      {"q9i:creation-user", user},
      {"q9i:modification-host", host},
      {"q9i:modification-name", name},
      {"q9i:modification-user", user},
      {"q9i:info-url", info_url},
      {"q9i:loadaddr", ""},
      {"q9i:rambase", "0x0"},
      {"q9i:uefi", "y"},
  };
  if (!tool.empty())
    r.push_back({"q9i:tool", tool});
  return r;
}

std::string format_date(int64_t seconds, bool utc) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (!(utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)))
    throw Error("date out of range: " + std::to_string(seconds));
  char text[96];
  // In UTC, 1724510906 gives "2024-08-24 14:48:26 UTC+0000"; the zone is literal text there, while
  // local time takes it from tm.
  size_t n = strftime(text, sizeof text,
                      utc ? "%Y-%m-%d %H:%M:%S UTC+0000" : "%Y-%m-%d %H:%M:%S %Z%z", &tm);
  return std::string(text, n);
}

int64_t parse_seconds(const char *text, const std::string &what) {
  char *end = nullptr;
  errno = 0;
  long long v = strtoll(text, &end, 10);
  // Three ways to fail: empty text, something left after the digits as in "12x", and a value
  // beyond long long, which strtoll reports through errno alone.
  if (!*text || *end || errno)
    throw Error(what + ": not a number of seconds: '" + escaped(text) + "'");
  return v;
}

Image_attributes default_image_attributes(const Identity_sources &sources) {
  Image_attributes a;
  a.tool = std::string("bootimage ") + tool_version();
  if (sources.source_date_epoch && *sources.source_date_epoch) {
    a.date = format_date(parse_seconds(sources.source_date_epoch, "SOURCE_DATE_EPOCH"), true);
    return a;
  }
  a.date = format_date(time(nullptr), false);
  if (const struct passwd *pw = getpwuid(getuid())) {
    a.user = pw->pw_name ? pw->pw_name : "";
    std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
    // The full name ends at the first comma; without one, find returns npos and the whole field is
    // taken.
    a.name = gecos.substr(0, gecos.find(','));
  } else if (const char *u = getenv("USER")) {
    a.user = u;
  }
  // Zero-filled and passed one byte short, so the name is terminated even when it is cut off.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    a.host = host;
  return a;
}

}  // namespace bootimage
