// The version resource (VS_VERSIONINFO) that Explorer's Properties > Details
// and the elevation prompt show: fixed numbers and a table of texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VersionTexts {
    bool hasVersion = false;
    uint16_t version[4] = {0, 0, 0, 0};  // a.b.c.d; FileVersion and ProductVersion both
    std::u16string productName;
    std::u16string company;
    std::u16string description;
    std::u16string copyright;
    std::u16string originalFilename;

    // Whether anything but the file name was asked for.
    bool Wanted() const {
        return hasVersion || !productName.empty() || !company.empty() || !description.empty() || !copyright.empty();
    }
};

// "a.b.c.d", four numbers from 0 to 65535; false for anything else.
bool ParseVersionNumber(const std::u16string& text, uint16_t version[4]);

// The resource's bytes, with the texts that are not empty and a translation
// entry of `language` and Unicode. The block's length fields are 16 bits:
// its size is returned even when larger, and the bytes are then left empty.
std::vector<uint8_t> EncodeVersionResource(const VersionTexts& texts, uint16_t language, size_t& size);

