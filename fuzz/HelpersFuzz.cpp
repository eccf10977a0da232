// The helpers that read outside text: base64, XML unescaping (both forms), percent decoding of a
// query, and unzip of an archive file into a folder. The first byte picks the helper.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNodeOperat.h"
#include "fuzz/QuietLog.h"
#include "fuzz/ScratchFolder.h"

namespace {

const std::filesystem::path& scratch() { return fuzzsupport::scratchFolder("helpers"); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KArith::setMaxInflatedBytes(4u << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::silenceLogOnce();
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0: (void)KArith::dataWithBase64EncodedString(text); break;
    case 1: (void)KArith::URLDecode(text); break;
    case 2: {
        std::string copy(text);  // a C string: the decoder stops at the first NUL
        (void)CXmlNodeOperat::URLDecode(copy.data());
        break;
    }
    case 3:
        (void)NSStringAdditions::queryDictionaryUsingEncoding(text, NSStringAdditions::StringEncoding::UTF8);
        (void)NSStringAdditions::queryContentsUsingEncoding(text, NSStringAdditions::StringEncoding::ISOLatin1);
        break;
    case 4: {
        const auto archive = scratch() / "in.zip";
        const auto folder = scratch() / "out";
        {
            std::ofstream out(archive, std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        (void)KArith::unzipFiletoPath(archive.string(), folder.string());
        // Nothing may land outside the folder: only it and the archive are in the scratch folder.
        for (const auto& entry : std::filesystem::directory_iterator(scratch()))
            if (entry.path() != archive && entry.path() != folder) std::abort();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        break;
    }
    }
    return 0;
}
