// The engine's answer readers: the first byte picks one of the pending requests (every kind the
// engine makes, see EngineFuzzSupport.h), the second the answer's type, and the rest is the
// content of the answering iq, which comes from the address the request went to, with its id,
// inside an HTTPS reply. The organisation download merges into a company already known; the
// input may pack organisation data with ^…^. What the engine reports is copied.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/EngineFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    static constexpr const char* kTypes[] = {" type='result'", " type='error'", " type='set'", ""};
    fuzzengine::LoggedInEngine engine;
    engine.askAll();
    const auto& request = engine.sent()[data[0] % engine.sent().size()];
    std::string body = "<body><iq" + std::string(kTypes[data[1] % std::size(kTypes)]) + " id='" + request.id + "'";
    if (!request.to.empty()) body += " from='" + request.to + "'";
    body += " to='alice@c1/pip'>";
    body += engine.expand(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
    body += "</iq></body>";
    engine.receive(body);
    return 0;
}
