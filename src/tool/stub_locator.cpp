/*
 * Finds the stub file relative to the running tool. StubCandidates builds the candidate paths from
 * a tool path. FindStub asks the platform for the running program's path and returns the first
 * candidate that opens.
 */
#include "stub_locator.h"

#include "base/disk_file.h"
#include "base/platform.h"
#include "base/wide_string.h"

static const char16_t kStubName[] = u"kivosfx-stub.exe";

std::vector<std::u16string> StubCandidates(const std::u16string& toolPath) {
    // Either separator counts on any platform. A path with no separator uses "." as its folder, so
    // on POSIX "kivosfx" gives "./win/kivosfx-stub.exe" first.
    size_t cut = toolPath.find_last_of(u"/\\");
    std::u16string folder = cut == std::u16string::npos ? u"." : toolPath.substr(0, cut);
#ifdef _WIN32
    const char16_t separator = u'\\';
#else
    const char16_t separator = u'/';
#endif
    std::u16string base = folder + separator;
    return {base + u"win" + separator + kStubName, base + kStubName,
            base + u".." + separator + u"share" + separator + u"kivosfx" + separator + kStubName};
}

std::u16string FindStub(std::vector<std::u16string>* searched) {
    WideString self;
    // When the module path is unknown, the result is empty and `searched` is left untouched.
    if (!PlatformModulePath(self)) return u"";
    std::vector<std::u16string> candidates = StubCandidates(reinterpret_cast<const char16_t*>(self.Text()));
    if (searched) *searched = candidates;
    for (const std::u16string& candidate : candidates) {
        // Opened rather than looked at: a link to the stub (a packaging
        // habit) counts, a folder or a dangling link does not.
        DiskFile file;
        file.Open(reinterpret_cast<const WideChar*>(candidate.c_str()), kOpenReadExisting);
        if (file.IsOpen()) return candidate;
    }
    return u"";
}
