// Code lengths and canonical codes for the static-Huffman tables.
#pragma once

#include <stdint.h>

namespace lh_encode {

// The longest code any LHA reader takes.
const int kMaxCodeLength = 16;

// Lengths of a complete prefix code for freq[0..n) with no code longer than
// maxLength (n <= 512, 1 << maxLength >= n). Unused symbols get 0. Returns the
// number of used symbols; when it is 0 or 1 every length is 0 and the caller
// writes the table in its one-symbol form. Ties are broken by symbol number,
// so the lengths depend on the counts alone.
int BuildCodeLengths(const uint32_t* freq, int n, int maxLength, uint8_t* lengths);

// The used symbols of freq[0..n) by count, then symbol (as BuildCodeLengths
// orders them); returns how many. Adding the same amount to every used
// count keeps the order, so it can be reused for such counts.
int SortSymbols(const uint32_t* freq, int n, uint16_t* symbols);
// BuildCodeLengths with the order SortSymbols gave for these counts.
int BuildSortedCodeLengths(const uint32_t* freq, int n, const uint16_t* symbols, int used, int maxLength,
                           uint8_t* lengths);

// Canonical codes: shorter codes first, and within one length in symbol
// order. lengths must describe a complete code (or all be 0).
void MakeCanonicalCodes(const uint8_t* lengths, int n, uint16_t* codes);

}  // namespace lh_encode
