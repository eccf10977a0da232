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

    // Pushed messages and presence, and the pushed IQs by namespace. The processors of the
    // pushed stanzas are not part of the engine core yet: these accept and drop the element.
    virtual void ProcessMessageUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    virtual void ProcessPresenceUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    virtual void RecvIQ_ProTavorMsgUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    virtual void ProTavorStop_serviceUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    virtual void ProTavor_FRUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    virtual void ProTavorSysMsgUserData(tagXmlNode* node, CEIMLoginInfo* userData);
    virtual void ProTavorEventUserData(tagXmlNode* node, CEIMLoginInfo* userData);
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
