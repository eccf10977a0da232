/*
 * Sorts the elements the XML reader delivers and turns iq answers into finished requests.
 * beginChunk must run before each received chunk, because handleXmlNodeuserdata decides by the
 * flags it sets. Elements are then chosen by name, and routeIQ joins a result to its pending
 * request through the key cut from the id. The request table is held weakly and locked for each
 * answer, so once it is gone answers are ignored. The static helpers use no object state.
 */
#include "GroupService/GSXMPPProcessor.h"

#include <array>
#include <memory>

#include "GroupService/GSElementReader.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GSIQProcessor.h"
#include "GroupService/GSIQProcessorDelegate.h"
#include "GroupService/GSMessageProcessor.h"
#include "XServer/XSEventInfo.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XServer.h"
#include "XServer/XServerDelegate.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/SystemLog.h"

namespace {

constexpr int kGroupTransferCode = 5;

// Code 6 has no entry, and 8 equals kUnknownErrorCode, so a receiver cannot tell "service-error"
// from an unrecognised condition by the code alone.
constexpr std::array<GSErrorCondition, 8> kConditions = {{
    {"not-authorized", 1, true},
    {"not-allowed", 2, true},
    {"item-not-found", 3, true},
    {"service-unavailable", 4, true},
    {"group-transfer", kGroupTransferCode, true},
    {"service-busy", 7, true},
    {"service-error", 8, true},
    {"upload-not-complete", 9, false},
}};

constexpr GSElementPath kTransferPaths[] = {
    {"group", "id", GSConvert::Text, "gid"},
    {"group", "new_addr", GSConvert::Text, "address"},
};

}  // namespace

std::optional<int> GSXMPPProcessor::conditionCode(std::string_view name, bool pushed)
{
    for (const GSErrorCondition& c : kConditions) {
        // With `pushed`, "upload-not-complete" gives nothing; without it, the same name gives 9.
        if (name == c.name && (!pushed || c.inPushes)) return c.code;
    }
    return std::nullopt;
}

void GSXMPPProcessor::processorErrorNodeeventIDeventProcessor(const tagXmlNode* error, const std::string& key,
                                                              XSEventProcessor& processor)
{
    int code = kUnknownErrorCode;
    std::shared_ptr<GSGroupTransferInfo> transfer;
    if (error != nullptr) {
        // There is no break after a match: children "service-busy" then "not-allowed" set 7, then
        // 2, and 2 is reported. Unknown children are skipped, so they don't reset a code already
        // found.
        for (const tagXmlNode* condition : error->child) {
            const auto known = conditionCode(condition->name);
            if (!known) continue;
            code = *known;
            if (code == kGroupTransferCode) {
                transfer = std::make_shared<GSGroupTransferInfo>();
                GSElementReader::readInto(*transfer, condition, kTransferPaths);
            }
        }
    }
    // Reached for a null `error` too, so the request still ends, with code 8, instead of waiting
    // for its time-out.
    processor.finishEventWithEventIDstatuserrorCodeoutParam(key, 1, code, transfer);
}

std::optional<std::string> GSXMPPProcessor::eventKeyOfID(std::string_view id)
{
    // Searching from the end turns "phone_1_42" into "42". An id ending in "_" gives an empty key,
    // which is not the same as nothing.
    const std::size_t underscore = id.rfind('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    return std::string(id.substr(underscore + 1));
}

GSXMPPProcessor::GSXMPPProcessor()
    : iqProcessor_(std::make_unique<GSIQProcessor>()), messageProcessor_(std::make_unique<GSMessageProcessor>())
{
}

// Defined here because the header only forward-declares the two processors, and unique_ptr needs
// their full types to delete them.
GSXMPPProcessor::~GSXMPPProcessor() = default;

void GSXMPPProcessor::setEventProcessor(std::weak_ptr<XSEventProcessor> processor)
{
    eventProcessor_ = std::move(processor);
}

std::shared_ptr<XSEventProcessor> GSXMPPProcessor::eventProcessor() const
{
    return eventProcessor_.lock();
}

void GSXMPPProcessor::beginChunk(XServer* /*server*/, bool plain)
{
    // Without this reset, one unreadable iq would silence every later chunk as well.
    dropChunk_ = false;
    plainChunk_ = plain;
    droppedPlain_ = 0;
}

void GSXMPPProcessor::handleXmlNodeuserdata(tagXmlNode* node, void* userdata)
{
    // After a bad iq the reader may still deliver the rest of the chunk; those elements end here.
    if (node == nullptr || dropChunk_) return;
    auto* server = static_cast<XServer*>(userdata);
    if (plainChunk_) {
        // Only the stream opening counts before TLS; it starts the upgrade. Whatever follows it
        // in the same read was written in plain text too.
        if (node->name == "kovalt" && node->state == 0 && server != nullptr) {
            server->startTLS();
        } else {
            // A closing root counts here too, as does an opening one that comes without a server.
            ++droppedPlain_;
        }
        return;
    }
    if (node->name == "kovalt") {
        if (server == nullptr) return;
        // State 0 is the opening root. Any other state is taken as its end and reported with a
        // null error, which sets it apart from a transport failure.
        if (node->state == 0) {
            server->startTLS();
        } else if (const auto receiver = server->delegate()) {
            // The server has closed its stream.
            receiver->xserverDidDisconnectwithError(server, nullptr);
        }
        return;
    }
    if (node->name == "iq") {
        routeIQ(node, server);
        return;
    }
    if (node->name == "message") {
        messageProcessor_->processMessageUserData(node, server);
        return;
    }
    if (node->name == "body") {
        // The first non-empty sid is kept; later bodies don't replace it.
        if (server != nullptr && server->sessionid().empty()) {
            const std::string sid = GSElementReader::attribute(node, "sid");
            if (!sid.empty()) server->setSessionid(sid);
        }
        // One body leads to at most one routed stanza: a message is looked for only when there is
        // no iq.
        if (const tagXmlNode* iq = CXmlNodeOperat::XmlGetChildNodeTag(node, "iq")) {
            routeIQ(iq, server);
        } else if (const tagXmlNode* message = CXmlNodeOperat::XmlGetChildNodeTag(node, "message")) {
            messageProcessor_->processMessageUserData(message, server);
        }
    }
}

void GSXMPPProcessor::routeIQ(const tagXmlNode* iq, XServer* server)
{
    const std::string type = GSElementReader::attribute(iq, "type");
    if (type == "set") {
        iqProcessor_->processIQNodeuserData(iq, server);
        return;
    }
    if (type != "result") return;  // errors and gets are not answers: their requests time out
    const auto key = eventKeyOfID(GSElementReader::attribute(iq, "id"));
    if (!key) {
        ns::logWarning("[GroupService] iq result without an event id");
        dropChunk_ = true;
        return;
    }
    const auto table = eventProcessor();
    if (!table) return;
    const auto pending = table->eventInfoWithID(*key);
    // A request with its own answer parser is handed to that parser, together with the iq it has
    // to read.
    if (pending && pending->iqProcessor() && server != nullptr) {
        pending->iqProcessor()->IQCallbackIqNodeUserData(pending->sys_iqID(), iq, server);
        return;
    }
    // Covers a request without a parser, a missing server and a key with no pending record. The
    // content of the answer is not read; its arrival alone counts as success (status 0).
    table->finishEventWithEventIDstatuserrorCodeoutParam(*key, 0, 0, nullptr);
}
