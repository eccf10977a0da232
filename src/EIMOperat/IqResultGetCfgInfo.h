#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer to the configuration request (event 5), "set" read as "result": a CEIMConfigure from
// the gconf element, with the server's defaults for absent sms attributes. Another namespace is
// ignored (time-out); no gconf gives status 3; no query fails the request.
class IqResultGetCfgInfo : public IqResultAnswer {
public:
    IqResultGetCfgInfo() : IqResultAnswer(kAcceptSet) {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
