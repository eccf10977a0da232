#pragma once

#include "XmlParser/XmlParseDelegate.h"

class CEIMLoginInfo;
struct tagXmlNode;

// The stanza router: each complete depth-2 element of the TCP stream (or each HTTP reply body)
// goes to the login sequence, the IQ registry or the processors of pushed messages and
// presence. Ignores everything in engine states 0 and 2. Runs on the parsing thread.
class CNetDataProcess : public XmlParseDelegate {
public:
    // `userdata` is the engine's login record (CEIMLoginInfo*) the reader was set up with.
    void handleXmlNodeuserdata(tagXmlNode* node, void* userdata) override;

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
