// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR):
// the checksum LHA stores for every entry's data.
#pragma once

#include "common/types.h"

struct Crc16 {
    // table[0] is the classic byte table; tables 1..7 let UpdateCrc fold eight
    // bytes per step (the result is the same as one byte at a time).
    uint16_t table[8][256];
    bool built;
};

// The process's CRC tables; built once by BuildCrcTable.
extern Crc16 crcTables;

void BuildCrcTable();
// Folds n bytes into `crc` and returns the new value.
uint16_t UpdateCrc(uint16_t crc, const uint8_t* bytes, size_t count);
