// The standard CRC-32 of the ZIP format: reflected polynomial 0xEDB88320, table driven, the
// running value inverted before and after each update (start with 0).
#pragma once

#include <cstddef>
#include <cstdint>

// The 256-entry table.
const uint32_t* ZMCRC32Table();
uint32_t ZMUpdateCRC32(uint32_t crc, const void* data, size_t length);
