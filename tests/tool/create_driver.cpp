// A stand-in for `kivosfx create` until the command line has it: the tests,
// the Wine case and the benchmark make archives through CreateArchive with
// it, as the command will.
//
//   kivo_create_driver -o OUT [-C DIR] [-m METHOD] [-e EFFORT] [-j THREADS] PATH...
//
// Exit status 0, 1 when the run failed (the output is then removed), 2 for
// bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/disk_file.h"
#include "base/platform.h"
#include "create_report.h"
#include "terminal.h"
#include "tool_text.h"

int main(int argc, char** argv) {
    CreateOptions options;
    options.threads = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;
    std::u16string output;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "-o") output = FromUtf8(value());
        else if (arg == "-C") options.directory = FromUtf8(value());
        else if (arg == "-m") options.method = value();
        else if (arg == "-e") options.effort = std::atoi(value().c_str());
        else if (arg == "-j") options.threads = static_cast<unsigned>(std::atoi(value().c_str()));
        else options.paths.push_back(FromUtf8(arg));
    }
    if (output.empty()) {
        std::fprintf(stderr, "usage: kivo_create_driver -o OUT [-C DIR] [-m METHOD] [-e N] [-j N] PATH...\n");
        return 2;
    }
    options.leaveOut = {output};
    DiskFile file;
    const WideChar* path = reinterpret_cast<const WideChar*>(output.c_str());
    file.Open(path, kOpenWriteCreate);
    Terminal terminal;
    if (!file.IsOpen()) {
        terminal.Message(Printable(ToUtf8(output)) + ": cannot create the file");
        return 1;
    }
    FileSink sink(file);
    CancelToken cancel;
    CreateSummary summary = CreateArchiveReported(options, sink, terminal, cancel);
    file.Close();
    if (summary.failed || summary.cancelled) {
        PlatformDeleteFile(path);
        return 1;
    }
    return 0;
}
