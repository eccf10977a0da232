#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the offline-message headers (event 77). A "result" whose `query` has a
// `node` attribute completes the event with an EIM_Offline_HeadList of its `item` children in
// order that are addressed to the user (`jid` the own bare JID, or it with a resource) and carry
// `node` (the send time, a protocol time), `name` (the sender's address, split at the first "/"
// into JID and resource) and `id`; the list may be empty. A "result" without that `query` and an
// "error" take the common error path; anything else is ignored. Parsing thread.
class IqResultOffline_GetHead : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
