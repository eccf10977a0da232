// The engine's inbound path without a socket: the input is the body of one HTTPS reply of the IM
// server, read the way the HTTP transport reads it (each `body` element to the router, which
// checks every child against the routing table and hands it on: answers to the readers of the
// pending requests, messages, presence, rooms and the server's pushed iqs to their processors).
// The engine is logged in with an account and has one pending request of every kind, whose ids
// and addresses the input names as EngineFuzzSupport.h describes; what it reports is copied.
#include <cstdint>
#include <string_view>

#include "fuzz/EngineFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzengine::LoggedInEngine engine;
    engine.askAll();
    engine.receive(engine.expand(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
