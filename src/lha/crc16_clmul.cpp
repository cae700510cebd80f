// CRC-16 by carry-less multiplication, for x86-64 processors that have it.
//
// The 16-bit CRC with reflected polynomial 0xA001 is the same computation as a
// reflected 32-bit CRC whose polynomial is x^16 times the 16-bit one
// (x^32 + x^31 + x^18 + x^16): its register never leaves the low 16 bits. So
// the usual folding of 64-byte blocks with PCLMULQDQ and a Barrett reduction
// apply, with constants for that polynomial:
//   k1 = (x^544 mod G)' << 1   k2 = (x^480 mod G)' << 1
//   k3 = (x^160 mod G)' << 1   k4 = (x^96 mod G)' << 1
//   k5 = (x^64 mod G)' << 1    P' = G'   u' = (x^64 div G)'
// where ' reverses the bits (32 for remainders, 33 for G and the quotient).
// The result equals the table-driven CRC byte for byte; the tests compare them.
#include "lha/crc16.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <smmintrin.h>
#include <wmmintrin.h>

namespace {

const uint64_t kK1 = 0x1b0c2, kK2 = 0xbffa, kK3 = 0x1d0c2, kK4 = 0x18cc2, kK5 = 0x1bc02;
const uint64_t kPoly = 0x14003, kMu = 0x1cfffbfff;

#define KIVO_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

KIVO_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

KIVO_CLMUL_TARGET inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// count >= 64 and a multiple of 16.
KIVO_CLMUL_TARGET uint16_t Crc16Clmul(uint16_t crc, const uint8_t* p, size_t count) {
    const __m128i k1k2 = _mm_set_epi64x(static_cast<long long>(kK2), static_cast<long long>(kK1));
    const __m128i k3k4 = _mm_set_epi64x(static_cast<long long>(kK4), static_cast<long long>(kK3));
    const __m128i k5 = _mm_set_epi64x(0, static_cast<long long>(kK5));
    const __m128i poly = _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPoly));
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(crc));
    __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
    p += 64;
    count -= 64;
    while (count >= 64) {
        x1 = Fold(x1, k1k2, Load(p));
        x2 = Fold(x2, k1k2, Load(p + 16));
        x3 = Fold(x3, k1k2, Load(p + 32));
        x4 = Fold(x4, k1k2, Load(p + 48));
        p += 64;
        count -= 64;
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    while (count >= 16) {
        x1 = Fold(x1, k3k4, Load(p));
        p += 16;
        count -= 16;
    }

    // 128 bits to 64, then to 32 (appending the 32 zero bits a CRC implies).
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(k3k4, x1, 0x01), _mm_srli_si128(x1, 8));
    __m128i upper = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), upper);

    // Barrett reduction to the 32-bit register.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint16_t>(_mm_extract_epi32(x1, 1));
}

uint16_t UpdateCrcClmul(const CrcTables& tables, uint16_t crc, const uint8_t* bytes, size_t count) {
    // The folding starts with four 16-byte blocks: a shorter run is the
    // tables' work alone.
    if (count < 64) return UpdateCrcSlicing(tables, crc, bytes, count);
    size_t bulk = count & ~static_cast<size_t>(15);
    crc = Crc16Clmul(crc, bytes, bulk);
    return UpdateCrcSlicing(tables, crc, bytes + bulk, count - bulk);
}

}  // namespace

BulkCrcRoutine FastCrcRoutine() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse4.1")) return UpdateCrcSlicing;
    return UpdateCrcClmul;
}

#else

BulkCrcRoutine FastCrcRoutine() { return UpdateCrcSlicing; }

#endif
