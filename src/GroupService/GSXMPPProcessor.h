#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "XmlParser/XmlParseDelegate.h"
#include "platform/foundation/Object.h"

struct tagXmlNode;
class GSIQProcessor;
class GSMessageProcessor;
class XServer;
class XSEventProcessor;

// Error conditions of the group-server protocol: the child elements of an answer's `error`.
// Declared once; both the answer error reader and the pushed-file-change reader use it.
struct GSErrorCondition {
    const char* name;
    int code;
    bool inPushes;  // recognised in a pushed file change as well
};

// The stanza router of a group-server connection. The connection's XML reader hands it the
// server's stream root as it opens and closes, every stanza (over HTTP every `body`) as it
// closes, with the connection's facade as user data. It starts TLS when the stream opens,
// reports the end of the stream, hands iq results to the answer parser of their pending
// request (or finishes the request without a result), iq sets to the IQ processor and
// messages to the message processor; everything else is dropped.
//
// Over TCP the server's bytes are plain text until the TLS handshake that follows its stream
// opening has succeeded. The connection hands such a chunk over as plain: of it only the
// stream opening is acted on (it starts TLS); every other element, before or after the opening,
// is dropped unrouted and counted (droppedPlain), since anyone on the path could have written
// it and a push or an answer must not be believed from it.
//
// Runs inside the reader's parse, on the receive thread (the main thread). Nothing throws: an
// iq result whose id names no request key is logged and, as the connection does for any
// stanza it cannot read, the rest of that chunk is dropped (chunkDropped).
class GSXMPPProcessor : public ns::Object, public XmlParseDelegate {
public:
    GSXMPPProcessor();
    ~GSXMPPProcessor() override;
    const char* className() const override { return "GSXMPPProcessor"; }

    // The pending-request table of the connection's facade (held weakly).
    void setEventProcessor(std::weak_ptr<XSEventProcessor> processor);
    std::shared_ptr<XSEventProcessor> eventProcessor() const;

    // Called by the connection before each received chunk: routing starts afresh. `plain`: the
    // chunk arrived before TLS was up (see above).
    void beginChunk(XServer* server, bool plain = false);
    // A stanza of the present chunk could not be routed; the rest of the chunk was dropped.
    bool chunkDropped() const { return dropChunk_; }
    // Elements of the present plain chunk dropped unrouted.
    int droppedPlain() const { return droppedPlain_; }

    // XmlParseDelegate: routes one element; `userdata` is the connection's XServer.
    void handleXmlNodeuserdata(tagXmlNode* node, void* userdata) override;

    // The code an error answer carries when it names no known condition.
    static constexpr int kUnknownErrorCode = 8;

    // The code of a condition element's name, or nothing for an unknown name. With `pushed`,
    // only the conditions a pushed file change may carry.
    static std::optional<int> conditionCode(std::string_view name, bool pushed = false);

    // Finishes the request pending under `key` as failed (status 1) with the code of the
    // `error` element: the last recognised condition among its children wins, 8 when none is
    // recognised or it has no children. A "group-transfer" condition also hands on a
    // GSGroupTransferInfo (its `group` child's `id` and `new_addr`), the last one winning.
    static void processorErrorNodeeventIDeventProcessor(const tagXmlNode* error, const std::string& key,
                                                        XSEventProcessor& processor);

    // The key of the pending request an answer's `id` names: the text after its last "_"
    // (a client resource before it may itself hold one). Nothing when the id has no "_".
    static std::optional<std::string> eventKeyOfID(std::string_view id);

private:
    void routeIQ(const tagXmlNode* iq, XServer* server);

    std::weak_ptr<XSEventProcessor> eventProcessor_;
    const std::unique_ptr<GSIQProcessor> iqProcessor_;
    const std::unique_ptr<GSMessageProcessor> messageProcessor_;
    bool dropChunk_ = false;  // receive thread only, as the two below
    bool plainChunk_ = false;
    int droppedPlain_ = 0;
};
