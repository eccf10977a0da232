#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of both signature polls (event 121): a result with a `query` completes the
// poll with an EIM_ContactSignatureResult, one EIM_ContactSignature per `u` child (jid: its `i`
// in lower case; signature: its text); an error, or a result without `query`, completes it
// failed with the server's code or -1; answers of any other type (or none) are ignored.
// Parsing thread.
class IqResultContactSignature : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
