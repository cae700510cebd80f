// Where `kivosfx build` finds the Windows stub when --stub is not given.
#pragma once

#include <string>
#include <vector>

// The places looked at, in order, for a tool at TOOL_DIR/kivosfx:
//   TOOL_DIR/win/kivosfx-stub.exe            the build tree (build/kivosfx)
//   TOOL_DIR/kivosfx-stub.exe                beside the tool (a Windows zip)
//   TOOL_DIR/../share/kivosfx/kivosfx-stub.exe   installed (PREFIX/bin/kivosfx)
std::vector<std::u16string> StubCandidates(const std::u16string& toolPath);

// The first candidate that is a file, for the running program; empty when
// there is none (`searched` then lists where it looked, for the message).
std::u16string FindStub(std::vector<std::u16string>* searched = nullptr);
