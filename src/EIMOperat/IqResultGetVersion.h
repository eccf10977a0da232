#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer to the client version (event 4): an EIM_MobileClientVer from the query's version
// element (server time, session, last chat id, group service), or from a bare server-time
// element of the query. A result without a query fails the request.
class IqResultGetVersion : public IqResultAnswer {
public:
    IqResultGetVersion() {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
