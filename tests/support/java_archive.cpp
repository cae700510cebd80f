// Archives from the Java reference encoder (tests/tools/LhaGen.java).
#include "lha_fixtures.h"

#include <unistd.h>

#include <stdexcept>

#ifndef KIVO_JAVA
// When the build defines no path, these empty defaults still let the file compile, and
// JavaGeneratorAvailable then reports the generator as missing.
#define KIVO_JAVA ""
#endif
#ifndef KIVO_JLHA_JAR
#define KIVO_JLHA_JAR ""
#endif
#ifndef KIVO_LHAGEN_CLASSES
#define KIVO_LHAGEN_CLASSES ""
#endif

namespace fs = std::filesystem;

namespace kivo_test {

JavaEntry JavaDirectory(const std::string& name, int level, int64_t time) {
    JavaEntry entry;
    entry.name = name;
    entry.level = level;
    entry.time = time;
    entry.directory = true;
    return entry;
}

// The checks run in order and only the first missing piece is reported; an empty reason is what
// means available.
bool JavaGeneratorAvailable(std::string* why) {
    std::string reason;
    if (std::string(KIVO_JAVA).empty() || std::string(KIVO_JLHA_JAR).empty()) {
        reason = "the build found no JDK or no jlha.jar (Debian packages default-jdk-headless, libjlha-java)";
    } else if (access(KIVO_JAVA, X_OK) != 0) {
        reason = std::string(KIVO_JAVA) + " is not executable";
    } else if (access(KIVO_JLHA_JAR, R_OK) != 0) {
        reason = std::string(KIVO_JLHA_JAR) + " is missing";
    } else if (access((std::string(KIVO_LHAGEN_CLASSES) + "/LhaGen.class").c_str(), R_OK) != 0) {
        reason = "LhaGen.class is not built in " + std::string(KIVO_LHAGEN_CLASSES);
    }
    if (why) *why = reason;
    return reason.empty();
}

bool JavaGeneratorPresent() {
    std::string why;
    if (JavaGeneratorAvailable(&why)) return true;
    // Either way the caller gets false; with all tests required the running test is also marked
    // failed but keeps going.
    if (AllTestsRequired()) ADD_FAILURE() << "Java archive generator unavailable: " << why << " (KIVO_REQUIRE_ALL_TESTS is on)";
    return false;
}

Bytes JavaArchive(const std::vector<JavaEntry>& entries, const std::string& nameEncoding) {
    std::string why;
    if (!JavaGeneratorAvailable(&why)) throw std::runtime_error("Java archive generator unavailable: " + why);

    TempDir work;
    const fs::path archive = work / "out.lzh";
    // The class path joins the jar and the folder holding LhaGen.class with ':', the Unix
    // separator.
    std::vector<std::string> argv = {KIVO_JAVA, "-cp", std::string(KIVO_JLHA_JAR) + ":" + KIVO_LHAGEN_CLASSES,
                                     "LhaGen", archive.string()};
    if (!nameEncoding.empty()) {
        argv.push_back("--encoding");
        argv.push_back(nameEncoding);
    }
    // Every entry adds its own --level and --time flags ahead of its argument. A file entry's data
    // goes to its own file data<i> in the temporary folder and is passed as name=path; a directory
    // entry writes no file.
    for (size_t i = 0; i < entries.size(); ++i) {
        const JavaEntry& entry = entries[i];
        argv.insert(argv.end(), {"--level", std::to_string(entry.level), "--time", std::to_string(entry.time)});
        if (entry.directory) {
            argv.insert(argv.end(), {"--dir", entry.name});
            continue;
        }
        const fs::path input = work / ("data" + std::to_string(i));
        WriteFileBytes(input, entry.data);
        argv.insert(argv.end(), {"--method", entry.method, entry.name + "=" + input.string()});
    }

    std::string output;
    int status = RunCommand(argv, &output);
    // The collected output of the generator goes into the exception so that the test report shows
    // why it failed.
    if (status != 0) throw std::runtime_error("LhaGen failed with status " + std::to_string(status) + ": " + output);
    return ReadFileBytes(archive);
}

}  // namespace kivo_test
