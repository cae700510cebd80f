// CRC-16 eight bytes at a time: the stub's bulk routine (a byte at a time,
// the CRC took more of a large entry's time than decoding it), and the
// tool's where the processor has no carry-less multiplication.
#include <string.h>

#include "lha/crc16.h"

uint16_t UpdateCrcSlicing(const CrcTables& tables, uint16_t crc, const uint8_t* bytes, size_t count) {
    const uint16_t (*t)[256] = tables.table;
    while (count >= 8) {
        uint32_t low, high;
        memcpy(&low, bytes, 4);
        memcpy(&high, bytes + 4, 4);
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
