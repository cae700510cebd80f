/*
 * Builds the CRC-16 tables at run time and folds bytes through them, handing runs of kBulkMinimum
 * bytes or more to the bulk routine when one is set; the tableless bitwise form needs no setup.
 */
#include "lha/crc16.h"

#include <string.h>

namespace {

// Runs shorter than this stay with the tables: the bulk routines pay a fixed
// cost at their start and end.
const size_t kBulkMinimum = 256;

}  // namespace

void BuildCrc16(Crc16& crc, BulkCrcRoutine bulk) {
    CrcTables& t = crc.tables;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t x = i;
        // 0x14002 is 0xA001 shifted left one bit, so for odd x, XOR then shift equals (x >> 1) ^
        // 0xA001, the usual reflected step.
        for (int bit = 0; bit < 8; ++bit) x = (x & 1) ? (x ^ 0x14002) >> 1 : x >> 1;
        t.table[0][i] = static_cast<uint16_t>(x);
    }
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t value = t.table[0][i];
        // table[k][i] is table[0][i] carried through k further zero bytes, which lets the slicing
        // routine fold eight bytes per step.
        for (int k = 1; k < 8; ++k) {
            value = static_cast<uint16_t>((value >> 8) ^ t.table[0][value & 0xFF]);
            t.table[k][i] = value;
        }
    }
    crc.bulk = bulk;
}

uint16_t UpdateCrc(const Crc16& crc, uint16_t value, const uint8_t* bytes, size_t count) {
    // Without a bulk routine, or for shorter runs, the loop below takes one byte per table lookup.
    if (crc.bulk && count >= kBulkMinimum) return crc.bulk(crc.tables, value, bytes, count);
    const uint16_t* t = crc.tables.table[0];
    while (count--) value = static_cast<uint16_t>((value >> 8) ^ t[(value ^ *bytes++) & 0xFF]);
    return value;
}

uint16_t UpdateCrcBitwise(uint16_t crc, const uint8_t* bytes, size_t count) {
    while (count--) {
        crc = static_cast<uint16_t>(crc ^ *bytes++);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}
