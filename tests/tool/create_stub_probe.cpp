// Prints where the running program finds the stub (FindStub), or nothing:
// copied beside an installed kivosfx, it sees what the tool sees.
#include <cstdio>

#include "stub_locator.h"
#include "tool_text.h"

int main() {
    std::printf("%s\n", ToUtf8(FindStub()).c_str());
    return 0;
}
