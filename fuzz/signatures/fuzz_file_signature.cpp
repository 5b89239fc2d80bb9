// libFuzzer target: program images through the code-signature check (headers, certificate
// table, PKCS #7, certificates, attributes), and the same bytes as a DER item tree.
#include <cstddef>
#include <cstdint>

#include "Asn1Reader.h"
#include "FileSignature.h"

namespace {

void Walk(tavro::AsnParser parser, int depth)
{
    tavro::AsnItem item;
    while (depth < 32 && !parser.AtEnd() && tavro::AsnGetNextItem(parser, item)) {
        if (item.constructed) {
            tavro::AsnParser inner;
            if (tavro::AsnInitParser(inner, item)) Walk(inner, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tavro::VerifyImageSignature(tavro::BuiltInFileAnchors(), data, size);
    tavro::AsnParser parser;
    if (tavro::AsnInitParser(parser, data, size)) Walk(parser, 0);
    return 0;
}
