// Icon files (.ico) and the resources a program's icon is made of: one
// RT_ICON per image and an RT_GROUP_ICON that lists them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct IconImage {
    uint32_t width = 0;  // pixels, 1 to 256
    uint32_t height = 0;
    uint16_t bitCount = 0;
    uint16_t planes = 1;
    bool png = false;  // PNG-compressed, else a classic bitmap with its mask
    std::vector<uint8_t> bytes;
};

enum class IconProblem : uint8_t {
    kNone,
    kNotIcon,        // no icon directory at the start
    kCursor,         // a cursor file (.cur)
    kNoImages,       // the directory lists none
    kOutside,        // an image's bytes lie outside the file
    kUnknownImage,   // an image is neither PNG nor a bitmap an icon may hold
    kBadSize,        // an image is wider or taller than 256 pixels, or empty
};

struct IconFileResult {
    IconProblem problem = IconProblem::kNone;
    size_t image = 0;  // which image, for the problems of one
};

// Reads an icon file's images, each as its own data says it is (the
// directory's size fields are often wrong and are not relied on).
IconFileResult ReadIconFile(const std::vector<uint8_t>& bytes, std::vector<IconImage>& images);

// An RT_GROUP_ICON listing `images`, whose RT_ICON resources have `ids`.
std::vector<uint8_t> IconGroup(const std::vector<const IconImage*>& images, const std::vector<uint16_t>& ids);

// The RT_ICON ids an RT_GROUP_ICON lists; empty when it is not one.
std::vector<uint16_t> IconGroupIds(const std::vector<uint8_t>& group);
