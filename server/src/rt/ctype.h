// Character classes of the freestanding runtime, in the "C" locale.
#pragma once

namespace rt {

// Space, tab, line feed, vertical tab, form feed, carriage return.
inline bool isspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isdigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace rt
