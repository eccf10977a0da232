#pragma once

#include <span>
#include <string>
#include <string_view>

#include "XmlParser/XmlParseDelegate.h"

class CEIMLoginInfo;
class CNetDataProcess;
struct tagXmlNode;

// The phases of a connection in which an inbound element may be accepted; a route names a set.
enum EIMLoginPhase : unsigned {
    kPhaseNone = 0,                  // closed, paused, or open with no login under way
    kPhaseSecuring = 1u << 0,        // a TCP login before its STARTTLS has completed
    kPhaseAuthenticating = 1u << 1,  // the login exchange on a secured stream (HTTP: the sign-in)
    kPhaseLoggedIn = 1u << 2,
};

// Who may send an element.
enum class EIMSender {
    OwnServer,  // no "from", the service's domain, or the account's own bare JID
    AnyUser,    // anybody: chats, presence, room traffic
    ById,       // an answer: taken only when its id (number and token) names a request made, and
                // only from the address that request went to
};

// Whether an element needs a validated TLS stream.
enum class EIMTlsNeed {
    NotNeeded,  // the elements that set TLS up
    WhereUsed,  // wherever the connect type secures its stream (TCP after STARTTLS, HTTPS)
};

// What the router knows of the stream an element came on.
struct EIMStreamFacts {
    unsigned phase = kPhaseNone;  // one EIMLoginPhase value
    bool tlsUsed = true;          // the connect type secures its stream (false: opted-in plain HTTP)
    bool tlsValidated = false;    // the stream is TLS with a validated chain and name
    std::string serverDomain;     // the service's XMPP domain
    std::string ownJid;           // the account's bare JID ("" before the login names it)

    // The facts of the engine's current connection. Any thread.
    static EIMStreamFacts current();
};

// One row of the routing table: which element it takes and the checks it must pass.
struct EIMRoute {
    std::string_view element;  // local name
    std::string_view xmlns;    // the element's namespace; for an iq, its query child's; "" any
    std::string_view type;     // the type attribute; "" any
    EIMSender sender;
    EIMTlsNeed tls;
    unsigned phases;           // EIMLoginPhase values it is accepted in
    void (*handle)(CNetDataProcess& router, tagXmlNode* node, CEIMLoginInfo* user);  // null: taken, nothing done
};

// The routing table: every inbound top-level element and pushed iq the engine acts on.
std::span<const EIMRoute> EIMRoutes();

// The stanza router: each complete depth-2 element of the TCP stream (or each child of an HTTP
// reply body) is matched against the routing table, checked once for its sender, its stream's
// TLS and the login phase, and handed to the login sequence, the IQ registry's answer handlers
// or the processors of pushed stanzas. An element that fails a check is dropped with a warning
// (its text is never logged) and reports nothing; one that matches no row is ignored.
// Runs on the parsing thread.
class CNetDataProcess : public XmlParseDelegate {
public:
    // Routes with the engine's current facts. `userdata` is the engine's login record
    // (CEIMLoginInfo*) the reader was set up with. An HTTP reply's `body` picks up the session
    // id and an end of session first, then routes its children.
    void handleXmlNodeuserdata(tagXmlNode* node, void* userdata) override;

    // Routes one element under `facts` (the entry point for feeding stanzas without a socket).
    // Returns true when a handler took it, false when it was dropped or matched no row.
    bool routeElement(tagXmlNode* node, CEIMLoginInfo* user, const EIMStreamFacts& facts);

    // Pushed messages and presence, and the pushed IQs by namespace.
    // Pushed `message` elements (NetDataProcessMessage.cpp): completes the pending chat send
    // named by the id (echo: done; type "error" or no "from": failed, -1) unless it already has
    // its answer, hands room messages to ProcessMUCMessageUserData, reports room member lists
    // (62), invitations (69, 70) and received chat messages (26 live, 27 offline). Malformed
    // offline messages are dropped without an event. Parsing thread; no result.
    virtual void ProcessMessageUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    // Room messages ("groupchat" from an occupant address), NetDataProcessRoom.cpp: event 73, or
    // for the user's own live message the completion of its pending send (75).
    virtual void ProcessMUCMessageUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    // Pushed `presence` elements (NetDataProcessPresence.cpp): completes the pending request
    // named by the id (done), hands room members' presence ("@cf." before the "/") to
    // ProcessMUCPresenceUserData, and reports a contact's signature (121), status (56) and, when
    // unavailable, push status (119). Parsing thread; no result.
    virtual void ProcessPresenceUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    // Room members' presence, NetDataProcessRoom.cpp: answers the user's own enter, leave and
    // create requests (57, 58, 63) for the same room, reports members entering (71), leaving (72)
    // and a destroyed room (66), and keeps the joined-room list in step.
    virtual void ProcessMUCPresenceUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    virtual void RecvIQ_ProTavorMsgUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    // The server's order to stop the service (NetDataProcessSystem.cpp): an accepted order
    // detaches the transport, pauses the engine and reports 54; a server move is followed only
    // over a validated TLS connection. An order it ignores leaves the stream working.
    virtual void ProTavorStop_serviceUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    virtual void ProTavor_FRUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    virtual void ProTavorSysMsgUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    virtual void ProTavorEventUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    virtual void ProTavorSyncUserData(tagXmlNode* node, CEIMLoginInfo* userData);
};

// The server's stream head (depth 1, open): stores the stream id and asks for STARTTLS, or
// fails the stream open (error 2 without an id, 1 for another element).
class CProcessStreamOpen : public XmlParseDelegate {
public:
    void handleXmlNodeuserdata(tagXmlNode* node, void* userdata) override;
};

// The end of the server's stream (depth 1, close): engine state 1, nothing reported.
class CProcessStreamClose : public XmlParseDelegate {
public:
    void handleXmlNodeuserdata(tagXmlNode* node, void* userdata) override;
};
