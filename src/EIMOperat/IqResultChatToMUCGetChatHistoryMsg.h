#pragma once

#include "EIMOperat/IqProcess.h"

// Answer handler of the chat history of a single chat continued as a room (event 59). An
// answer without `type` or `from` goes to the common error path, as does an error; a result
// completes it with an EIM_MUC_GetChatHistory: `count` from the `chat-history` element of
// `query` (0 when absent) and `again` set when that element has an `again` child. Other types
// are ignored. Parsing thread.
class IqResultChatToMUCGetChatHistoryMsg : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};
