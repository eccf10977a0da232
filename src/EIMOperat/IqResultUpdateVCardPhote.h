#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the own-photo update (event 96): a result completes it done without a result
// record; an error completes it failed with the server's code or -1; answers of any other type
// (or none) are ignored. Parsing thread.
class IqResultUpdateVCardPhote : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
