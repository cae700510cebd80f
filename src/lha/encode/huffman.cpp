#include "lha/encode/huffman.h"

#include <algorithm>

namespace lh_encode {

namespace {

const int kMaxSymbols = 512;

// Turns the depth counts of an unlimited Huffman tree into counts of a
// complete code no deeper than maxLength. Leaves below maxLength are first
// lifted to it, which overfills the code; then the deepest leaves that can
// still go one level down make room, each such move freeing the least code
// space possible. If that overshoots, leaves at the deepest level move up
// until the code space is exactly full again: every gap is then a multiple
// of the deepest leaf's share, so the fill always ends exact.
void LimitDepths(uint32_t* count, int deepest, int maxLength) {
    for (int d = maxLength + 1; d <= deepest; d++) {
        count[maxLength] += count[d];
        count[d] = 0;
    }
    const uint64_t full = uint64_t(1) << maxLength;
    uint64_t used = 0;
    for (int d = 1; d <= maxLength; d++) used += uint64_t(count[d]) << (maxLength - d);
    while (used > full) {
        int d = maxLength - 1;
        while (count[d] == 0) d--;
        count[d]--;
        count[d + 1]++;
        used -= uint64_t(1) << (maxLength - d - 1);
    }
    while (used < full) {
        int d = maxLength;
        while (count[d] == 0) d--;
        count[d]--;
        count[d - 1]++;
        used += uint64_t(1) << (maxLength - d);
    }
}

}  // namespace

int SortSymbols(const uint32_t* freq, int n, uint16_t* symbols) {
    // One integer key each sorts fastest.
    uint64_t keys[kMaxSymbols];
    int used = 0;
    for (int i = 0; i < n; i++) {
        if (freq[i] != 0) keys[used++] = (uint64_t(freq[i]) << 16) | uint64_t(i);
    }
    std::sort(keys, keys + used);
    for (int i = 0; i < used; i++) symbols[i] = static_cast<uint16_t>(keys[i]);
    return used;
}

int BuildCodeLengths(const uint32_t* freq, int n, int maxLength, uint8_t* lengths) {
    uint16_t symbols[kMaxSymbols];
    int used = SortSymbols(freq, n, symbols);
    return BuildSortedCodeLengths(freq, n, symbols, used, maxLength, lengths);
}

int BuildSortedCodeLengths(const uint32_t* freq, int n, const uint16_t* symbols, int used, int maxLength,
                           uint8_t* lengths) {
    for (int i = 0; i < n; i++) lengths[i] = 0;
    if (used <= 1) return used;

    // Two queues: the sorted leaves, and the inner nodes, which are made in
    // order of weight. Nodes 0..used-1 are leaves, the rest inner nodes.
    uint64_t weight[2 * kMaxSymbols];
    uint16_t parent[2 * kMaxSymbols];
    for (int i = 0; i < used; i++) weight[i] = freq[symbols[i]];
    int leaf = 0, inner = used, next = used;
    for (int k = 0; k < used - 1; k++) {
        int pick[2];
        for (int j = 0; j < 2; j++) {
            if (leaf < used && (inner >= next || weight[leaf] <= weight[inner])) {
                pick[j] = leaf++;
            } else {
                pick[j] = inner++;
            }
        }
        weight[next] = weight[pick[0]] + weight[pick[1]];
        parent[pick[0]] = parent[pick[1]] = static_cast<uint16_t>(next);
        next++;
    }
    uint8_t depth[2 * kMaxSymbols];
    int root = next - 1;
    depth[root] = 0;
    int deepest = 0;
    for (int i = root - 1; i >= 0; i--) {
        depth[i] = static_cast<uint8_t>(depth[parent[i]] + 1);
        if (i < used && depth[i] > deepest) deepest = depth[i];
    }

    if (deepest <= maxLength) {
        for (int i = 0; i < used; i++) lengths[symbols[i]] = depth[i];
        return used;
    }
    uint32_t count[2 * kMaxSymbols] = {};
    for (int i = 0; i < used; i++) count[depth[i]]++;
    LimitDepths(count, deepest, maxLength);
    // The rarest symbols take the longest codes.
    int i = 0;
    for (int d = maxLength; d >= 1; d--) {
        for (uint32_t c = 0; c < count[d]; c++) lengths[symbols[i++]] = static_cast<uint8_t>(d);
    }
    return used;
}

void MakeCanonicalCodes(const uint8_t* lengths, int n, uint16_t* codes) {
    uint32_t count[kMaxCodeLength + 1] = {};
    for (int i = 0; i < n; i++) count[lengths[i]]++;
    count[0] = 0;
    uint32_t next[kMaxCodeLength + 2];
    uint32_t code = 0;
    for (int d = 1; d <= kMaxCodeLength; d++) {
        code = (code + count[d - 1]) << 1;
        next[d] = code;
    }
    for (int i = 0; i < n; i++) {
        codes[i] = lengths[i] != 0 ? static_cast<uint16_t>(next[lengths[i]]++) : 0;
    }
}

}  // namespace lh_encode
