#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the push-status poll (event 120): a result whose `query` holds an `action`
// completes it with an EIM_ContactPushStatusResult, one entry with pushStatus 1 per JID of the
// comma-separated `ids` text (empty parts skipped; no `ids` gives an empty list); an error, or a
// result without `query` or `action`, completes it failed with the server's code or -1; answers
// of any other type (or none) are ignored. Parsing thread.
class IqResultPS_PoolContactPushStatus : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
