#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the message-store count (event 30). A "result" with a `query` completes the
// event with an EIM_Msg_TypeCountInfo made at the first `category` child (none when the answer
// names no category): "general" gives GeneralNum from its `num` attribute and, when it has one,
// the "nc" and "multi" counts from its first two `item` children (the second is read only when
// the first was one of these two); "event" gives TaskNum from `num`. A "result" without `query`
// and an "error" take the common error path; anything else is ignored. Parsing thread.
class IqResultMsg_GetTypeCount : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
