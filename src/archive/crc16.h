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
// The same with the tables alone, whatever routine is installed.
uint16_t UpdateCrcTable(uint16_t crc, const uint8_t* bytes, size_t count);

// Long runs of bytes may go to a faster routine with the same result. Only
// programs that call EnableFastCrc link it in (the stub does not: it counts
// every byte of its size).
typedef uint16_t (*BulkCrcRoutine)(uint16_t crc, const uint8_t* bytes, size_t count);
void SetBulkCrcRoutine(BulkCrcRoutine routine);
// Installs carry-less multiplication where the processor has it; false when not.
bool EnableFastCrc();
