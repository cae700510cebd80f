// The reference -lzs- and -lz5- routines, as plainly as the format describes
// them (see adaptive_reference.h for the loop and bit input they run in).
#include "adaptive_reference.h"

namespace kivo_reference {

void StartLzsReference(ReferenceMachine& m) { m.StartBitInput(); }

uint16_t DecodeCodeLzsReference(ReferenceMachine& m) {
    if (m.GetBits(1) != 0) return m.GetBits(8);
    m.matchPosition = m.GetBits(11);
    return static_cast<uint16_t>(m.GetBits(4) + 256);
}

uint16_t DecodePositionLzsReference(ReferenceMachine& m) {
    return static_cast<uint16_t>((m.writeIndex - static_cast<uint32_t>(m.matchPosition) - 18) & 0x7FF);
}

void StartLz5Reference(ReferenceMachine& m) {
    m.flagCount = 0;
    // The 18 bytes before the pattern are zeros: checked against lhasa 0.3.1,
    // which gives 0x00 for a first match that copies window bytes 0 to 17
    // (lzss_test.cpp builds such an archive and runs it). LArc's own
    // archives reach them.
    int w = 0;
    for (; w < 18; ++w) m.window[w] = 0;
    for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < 13; ++k) m.window[w++] = static_cast<uint8_t>(v);
    }
    for (int v = 0; v < 256; ++v) m.window[w++] = static_cast<uint8_t>(v);
    for (int v = 255; v >= 0; --v) m.window[w++] = static_cast<uint8_t>(v);
    for (int k = 0; k < 128; ++k) m.window[w++] = 0;
    // The rest (110 bytes) keeps the spaces the loop put there.
}

uint16_t DecodeCodeLz5Reference(ReferenceMachine& m) {
    if (m.flagCount == 0) {
        m.flagByte = m.FetchByte();
        m.flagCount = 8;
    }
    m.flagCount -= 1;
    int32_t v = m.FetchByte();
    if ((m.flagByte & 1) == 0) {
        m.matchPosition = v;
        int32_t w = m.FetchByte();
        m.matchPosition = m.matchPosition + ((w & 0xF0) << 4);
        v = (w & 0x0F) + 256;
    }
    m.flagByte = m.flagByte >> 1;
    return static_cast<uint16_t>(v);
}

uint16_t DecodePositionLz5Reference(ReferenceMachine& m) {
    return static_cast<uint16_t>((m.writeIndex - static_cast<uint32_t>(m.matchPosition) - 19) & 0xFFF);
}

}  // namespace kivo_reference
