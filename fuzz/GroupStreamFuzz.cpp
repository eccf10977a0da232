// A group server's stream as a connection receives it: the bytes follow the server's stream
// root into the connection's reader in chunks (the first byte picks their size) and go
// through its stanza router to the answer parsers of twelve pending requests, the push reader
// and the message processor, up to the reports the connection makes. The requests wait with the
// connection's own time-out, and the time-outs are settled after each input (SettledTimers.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GroupService/GSConnectionPool.h"
#include "GroupService/GSServerConnection.h"
#include "XServer/XSEventInfo.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XServer.h"
#include "fuzz/QuietLog.h"
#include "fuzz/SettledTimers.h"

namespace {

constexpr int kPendingTypes[] = {1, 2, 3, 6, 10, 17, 19, 21, 25, 26, 27, 16};

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::silenceLogOnce();
    if (size == 0) return 0;
    auto& timers = fuzzsupport::SettledTimers::shared();
    const auto connection = GSServerConnection::initWithAddr("127.0.0.1:1:0:0");
    connection->open();
    connection->activeGroup("g1");
    XServer* facade = connection->server().get();
    int id = 1;
    for (const int type : kPendingTypes) {
        auto info = std::make_shared<XSEventInfo>();
        info->setsys_iqID(id++);
        info->setsys_EventType(type);
        info->setsys_iMaxDelayTime(GSServerConnection::kMaxDelayTime);
        info->setgroupID("g1");
        info->setextendID("u1@c1_" + std::to_string(info->sys_iqID()));
        info->setiqProcessor(GSConnectionPool::iqProcessorWithEventType(static_cast<unsigned>(type)));
        facade->eventProcessor()->addEvent(info);
    }
    connection->xserverdidReceiveData(facade, bytesOf("<?xml version='1.0'?><kovalt ver='1.0' from='gs'>"));
    // As if the handshake the opening asked for had succeeded: what follows is routed.
    connection->xserverdidStartTLS(facade);
    const std::size_t chunk = 1 + (data[0] % 32) * 97;
    for (std::size_t at = 1; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        connection->xserverdidReceiveData(facade, std::vector<std::uint8_t>(data + at, data + at + n));
    }
    connection->disconnectWithTerminateTag(false);
    timers.settle(XSEventProcessor::timerQueue());
    return 0;
}
