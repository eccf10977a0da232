#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer to the permission request (event 6), "set" read as "result": a CEIMPerm from the perm
// element, absent values off. Another namespace is ignored (time-out); no perm gives status 3;
// no query fails the request.
class IqResultGetUserPerm : public IqResultAnswer {
public:
    IqResultGetUserPerm() : IqResultAnswer(kAcceptSet) {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
