// A user's icon file and a stub, as `build --icon` and the identity options
// read them. Input: a byte choosing what the rest is (bit 0: an icon file;
// else a stub, with an icon image when bit 1 is set), then the file.
// Properties: nothing is read outside the bytes (the sanitizers), and a stub
// that took the identity is a stub that takes it again (what build writes
// must read back).
#include <cstdio>
#include <cstdlib>

#include "create/stub_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) {
        std::vector<IconImage> images;
        ReadIconFile(bytes, images);
        return 0;
    }
    StubIdentity identity;
    identity.version.productName = u"P";
    identity.version.hasVersion = true;
    identity.version.originalFilename = u"setup.exe";
    if (data[0] & 2) {
        IconImage image;
        image.width = image.height = 16;
        image.bitCount = 32;
        image.png = true;
        image.bytes.assign(40, 7);
        identity.icon.push_back(image);
    }
    const uint64_t limit = 1u << 20;
    IdentityResult first = ApplyStubIdentity(bytes, identity, limit);
    if (first.problem != IdentityProblem::kNone) return 0;
    if (first.stub.size() > limit) {
        fprintf(stderr, "the rewritten stub is %zu bytes, past the limit\n", first.stub.size());
        abort();
    }
    IdentityResult again = ApplyStubIdentity(first.stub, identity, limit);
    if (again.problem == IdentityProblem::kImage) {
        fprintf(stderr, "the rewritten stub does not read again (problem %d)\n", static_cast<int>(again.image));
        abort();
    }
    return 0;
}
