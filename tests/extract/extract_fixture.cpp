/*
 * Test-only helpers that keep expectations independent of the engine and readable when they fail.
 * FromUtf8 turns UTF-8 test paths into UTF-16 by hand. The printers give EntryOutcome, ArchiveEnd
 * and HeaderStatus values their enumerator names, so gtest shows names instead of numbers. Each
 * printer falls back to a fixed text for a value outside its enumerators.
 */
#include "extract_fixture.h"

// Decoded here rather than with the engine's own conversion, which some of
// these tests check.
std::u16string FromUtf8(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte sets how many continuation bytes follow, and the mask keeps only its
        // payload bits. For example, "é" is C3 A9: extra is 1, cp starts as 0xC3 & 0x1F = 3, and
        // the loop makes it 3 << 6 | 0x29 = 0xE9.
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        // The bound on i + k means a sequence cut off at the end of the text keeps only the bits
        // it had. i then steps past the end, and the outer loop stops.
        for (int k = 1; k <= extra && i + static_cast<size_t>(k) < text.size(); ++k) {
            cp = cp << 6 | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        }
        i += static_cast<size_t>(extra) + 1;
        // Code points above the 16-bit range become a surrogate pair. For example, U+1F600 minus
        // 0x10000 is 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

const char* OutcomeName(EntryOutcome outcome) {
    switch (outcome) {
    case EntryOutcome::kOk: return "kOk";
    case EntryOutcome::kCrcMismatch: return "kCrcMismatch";
    case EntryOutcome::kDataEnded: return "kDataEnded";
    case EntryOutcome::kUnsafePath: return "kUnsafePath";
    case EntryOutcome::kUnsupportedMethod: return "kUnsupportedMethod";
    case EntryOutcome::kThroughLink: return "kThroughLink";
    case EntryOutcome::kBlockedByFolder: return "kBlockedByFolder";
    case EntryOutcome::kBlockedByFile: return "kBlockedByFile";
    case EntryOutcome::kCreateFailed: return "kCreateFailed";
    case EntryOutcome::kWriteFailed: return "kWriteFailed";
    case EntryOutcome::kKeptExisting: return "kKeptExisting";
    case EntryOutcome::kCancelled: return "kCancelled";
    case EntryOutcome::kReservedName: return "kReservedName";
    }
    return "(unknown outcome)";
}

std::ostream& operator<<(std::ostream& out, ArchiveEnd end) {
    switch (end) {
    case ArchiveEnd::kEnd: return out << "kEnd";
    case ArchiveEnd::kDamaged: return out << "kDamaged";
    case ArchiveEnd::kStopped: return out << "kStopped";
    case ArchiveEnd::kCancelled: return out << "kCancelled";
    }
    return out << "(unknown end)";
}

std::ostream& operator<<(std::ostream& out, HeaderStatus status) {
    switch (status) {
    case HeaderStatus::kEntry: return out << "kEntry";
    case HeaderStatus::kEnd: return out << "kEnd";
    case HeaderStatus::kTruncated: return out << "kTruncated";
    case HeaderStatus::kBadLayout: return out << "kBadLayout";
    case HeaderStatus::kBadChecksum: return out << "kBadChecksum";
    case HeaderStatus::kBadCrc: return out << "kBadCrc";
    case HeaderStatus::kTooLarge: return out << "kTooLarge";
    case HeaderStatus::kPastEnd: return out << "kPastEnd";
    }
    return out << "(unknown status)";
}
