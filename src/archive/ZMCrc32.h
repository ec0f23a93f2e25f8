// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320).
//
// Convention of every update function: `crc` is the value returned by the previous call (0 to
// start); the running register is inverted before and after the bytes are added, so
// ZMCrc32(0, data, n) is the CRC-32 stored in archives, and updates may be chained block by block.
#pragma once

#include <cstddef>
#include <cstdint>

// The fastest implementation this processor offers (carry-less multiply folding where the CPU
// has PCLMULQDQ, else slicing-by-16 tables).
uint32_t ZMCrc32(uint32_t crc, const void* data, size_t length);

// The one-table, byte-at-a-time reference; the other paths must agree with it.
uint32_t ZMCrc32Reference(uint32_t crc, const void* data, size_t length);
// Slicing-by-16 over sixteen 256-entry tables.
uint32_t ZMCrc32Slicing(uint32_t crc, const void* data, size_t length);
// Carry-less multiply folding; only when ZMCrc32HasClmul() (otherwise it uses the slicing path).
uint32_t ZMCrc32Clmul(uint32_t crc, const void* data, size_t length);
bool ZMCrc32HasClmul();

// The 256-entry table of the byte-wise algorithm (shared with traditional ZIP decryption,
// whose key updates are CRC steps on the un-inverted register).
const uint32_t* ZMCrc32Table();

// One byte into an un-inverted CRC register: (r >> 8) ^ T[(r ^ b) & 0xFF].
inline uint32_t ZMCrc32Byte(uint32_t reg, uint8_t b) {
  return (reg >> 8) ^ ZMCrc32Table()[(reg ^ b) & 0xFF];
}
