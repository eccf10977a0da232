#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the room destruction (event 65): a result completes it with no record; an
// error, or an answer without a type, goes to the common error path; other types are ignored.
// Parsing thread.
class IqResultDestroyRoom : public IqResultAnswer {
public:
    IqResultDestroyRoom() : IqResultAnswer(kUntypedFails) {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
