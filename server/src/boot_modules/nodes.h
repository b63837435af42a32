// The "nodes" attribute of a module: which node numbers it serves.
#pragma once

#include <stdint.h>

// value: the attribute value (length bytes, no terminator), a ':'-separated
// list of decimal numbers A and ranges A-B. An empty value serves every node;
// an invalid segment is reported and serves none.
bool module_serves_node(const uint8_t *value, uint64_t length, uint32_t node);
