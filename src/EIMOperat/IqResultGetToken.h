#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer to the web token request (event 98): the token text as an EIM_StringRecord. A result
// without a non-empty query/token text fails the request.
class IqResultGetToken : public IqResultAnswer {
public:
    IqResultGetToken() {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
