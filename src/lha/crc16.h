// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR):
// the checksum LHA stores for every entry's data and level-2/3 headers.
#pragma once

#include "base/types.h"

// table[0] is the classic byte table; tables 1..7 let the slicing routine
// fold eight bytes per step (the result is the same as one byte at a time).
// Built at run time into memory of the caller's: the stub counts every byte
// of its image, and 4 KiB of constants would be 4 KiB of it.
struct CrcTables {
    uint16_t table[8][256];
};

// Long runs of bytes may go to a faster routine with the same result.
typedef uint16_t (*BulkCrcRoutine)(const CrcTables& tables, uint16_t crc, const uint8_t* bytes,
                                   size_t count);

struct Crc16 {
    CrcTables tables;
    BulkCrcRoutine bulk;  // null: the tables do everything
};

// Builds the tables; `bulk` may be null, and the table then takes every
// byte one at a time (FastCrcRoutine gives a fast routine).
void BuildCrc16(Crc16& crc, BulkCrcRoutine bulk);
// Folds n bytes into `value` and returns the new value.
uint16_t UpdateCrc(const Crc16& crc, uint16_t value, const uint8_t* bytes, size_t count);
// Eight bytes per step with the tables: the stub's bulk routine, and what
// FastCrcRoutine gives where the processor has no carry-less multiplication.
uint16_t UpdateCrcSlicing(const CrcTables& tables, uint16_t value, const uint8_t* bytes, size_t count);
// One bit at a time, without tables: for the few bytes of a header.
uint16_t UpdateCrcBitwise(uint16_t value, const uint8_t* bytes, size_t count);

// Carry-less multiplication where the processor has it, otherwise slicing
// by eight. The stub does not link it: the carry-less routine and the
// processor check are the tool's alone, and slicing keeps the stub's CRC far
// below its decoding.
BulkCrcRoutine FastCrcRoutine();
