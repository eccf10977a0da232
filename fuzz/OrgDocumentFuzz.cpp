// The organisation document reader: base64 text decoded and inflated (as the server sends it),
// or a document compressed here so that the reader itself sees arbitrary XML.
#include <zlib.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "EIMOperat/ParseOrgDeptData.h"
#include "PubArith/KArith.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KArith::setMaxInflatedBytes(4u << 20);  // keep bombs quick; the limit itself is exercised
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    OrgDocument doc;
    if (data[0] & 1) {
        // Compressed here: the document reader is reached with whatever the bytes say.
        uLongf length = compressBound(static_cast<uLong>(rest.size()));
        std::vector<std::uint8_t> packed(length);
        if (compress2(packed.data(), &length, reinterpret_cast<const Bytef*>(rest.data()),
                      static_cast<uLong>(rest.size()), 1) != Z_OK)
            return 0;
        packed.resize(length);
        (void)ParseOrgDeptData::ReadCompressedDocument(packed, doc);
    } else if (auto bytes = KArith::dataWithBase64EncodedString(rest)) {
        (void)ParseOrgDeptData::ReadCompressedDocument(*bytes, doc);
    }
    return 0;
}
