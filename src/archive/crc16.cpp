/*
 * Builds the CRC-16 lookup tables and folds bytes into a running CRC. BuildCrcTable must run
 * before UpdateCrcTable, which reads crcTables directly; UpdateCrc hands long runs to an installed
 * bulk routine instead.
 */
#include "archive/crc16.h"

#include <string.h>

Crc16 crcTables;

namespace {

// Runs shorter than this stay with the tables: the bulk routines pay a fixed
// cost at their start and end.
const size_t kBulkMinimum = 256;
BulkCrcRoutine bulkCrc = nullptr;

}  // namespace

void SetBulkCrcRoutine(BulkCrcRoutine routine) { bulkCrc = routine; }

uint16_t UpdateCrc(uint16_t crc, const uint8_t* bytes, size_t count) {
    // Short runs and a missing routine both fall back to the tables.
    if (bulkCrc && count >= kBulkMinimum) return bulkCrc(crc, bytes, count);
    return UpdateCrcTable(crc, bytes, count);
}

void BuildCrcTable() {
    if (crcTables.built) return;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t x = i;
        // Shifting after the XOR gives the same as shifting and then XORing 0xA001, since the low
        // bit is 1 here.
        for (int bit = 0; bit < 8; ++bit) x = (x & 1) ? (x ^ 0x14002) >> 1 : x >> 1;
        crcTables.table[0][i] = static_cast<uint16_t>(x);
    }
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t crc = crcTables.table[0][i];
        // table[k][i] is byte i's contribution followed by k zero bytes, so t[7] serves the first
        // of eight bytes and t[0] the last.
        for (int k = 1; k < 8; ++k) {
            crc = static_cast<uint16_t>((crc >> 8) ^ crcTables.table[0][crc & 0xFF]);
            crcTables.table[k][i] = crc;
        }
    }
    crcTables.built = true;
}

uint16_t UpdateCrcTable(uint16_t crc, const uint8_t* bytes, size_t count) {
    const uint16_t (*t)[256] = crcTables.table;
    while (count >= 8) {
        uint32_t low, high;
        memcpy(&low, bytes, 4);
        memcpy(&high, bytes + 4, 4);
        // The CRC is only 16 bits wide, so only the low half of low is changed.
        low ^= crc;  // little-endian hosts: the CRC meets the first two bytes
        crc = static_cast<uint16_t>(t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^
                                    t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
                                    t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
                                    t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24]);
        bytes += 8;
        count -= 8;
    }
    while (count--) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xFF]);
    return crc;
}
