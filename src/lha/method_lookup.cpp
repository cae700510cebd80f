// Looking the table up from the writing side. A file of its own: the stub
// links methods.cpp whole and needs none of this.
#include "lha/method.h"

const Method* EncodableMethod(MethodKind kind, uint8_t windowBits) {
    for (const Method* m = kMethods; m->name[0]; ++m) {
        if ((m->use & kEncodable) && m->kind == kind && m->windowBits == windowBits) return m;
    }
    return nullptr;
}

void MethodId(const Method& method, uint8_t id[5]) {
    id[0] = '-';
    for (int i = 0; i < 3; ++i) id[i + 1] = static_cast<uint8_t>(method.name[i]);
    id[4] = '-';
}
