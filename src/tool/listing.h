// What `kivosfx list` prints, as text or as JSON: the head (a setup's
// settings and signature, the columns), one line or object per entry, and
// the totals with what ended the listing. The walk over the archive is the
// command's (tool/commands.cpp); this only says what it met.
#pragma once

#include <cstdint>
#include <string>

#include "extract/archive_file.h"
#include "extract/entry_plan.h"
#include "lha/header.h"

class Listing {
public:
    Listing(bool json, int32_t timezoneSeconds) : json_(json), timezone_(timezoneSeconds) {}
    void Head(const std::u16string& archivePath, const ArchiveLocation& where);
    // `written` false: extract would write it nowhere.
    void Entry(const EntryHeader& header, const EntryPlan& plan, bool folder, bool written);
    // The totals; `problem` empty when the archive was read to its end,
    // else what stopped it.
    void End(const std::string& problem);
    uint64_t entries() const { return entries_; }

private:
    void Line(const EntryHeader& header, int64_t modified);
    void Object(const EntryHeader& header, const EntryPlan& plan, bool folder, bool written, int64_t modified);

    bool json_;
    int32_t timezone_;
    uint64_t entries_ = 0, original_ = 0, packed_ = 0;
    // A text line is put together by hand and written in one piece:
    // printf's formatting and a local time for every entry were most of the
    // time of listing millions of entries.
    std::string line_;
    std::string timeText_;
    int64_t timeShown_ = 0;
    bool timeKnown_ = false;
};
