#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of both presence polls (event 99): a result with a `query` completes the poll
// with an EIM_ContactPresenceResult (one EIM_ContactStatus per `status` child); an error
// completes it failed with the server's code or -1; anything else is ignored (the poll times
// out). Parsing thread.
class IqResultGetContactPresence : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
