// Management replies: JSON text read into loose data, then into the reply envelope and its
// body; whatever reads is copied and written again, and the written text must read back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMPObject/KMPProtocolBase.h"
#include "fuzz/QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::silenceLogOnce();
    const auto parsed = KVJsonParser::objectWithData(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    const auto envelope = dictionaryToKPMClass(*parsed);
    if (!envelope) return 0;
    const auto copy = envelope->copy();
    if (!copy) std::abort();
    const std::string text = JSONString(*copy);
    // Every text the reader stored was valid UTF-8, so the written envelope is JSON.
    if (!KVJsonParser::objectWithData(text)) std::abort();
    return 0;
}
