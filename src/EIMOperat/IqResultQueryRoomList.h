#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the user's room list (event 61). A result with `from`, `query` and
// `room_list` completes it with an EIM_MUC_QueryRoomListResult, one EIM_MUC_RoomStatus per
// `item` in order (an empty list when there is none); a result without those elements, an
// error, or an answer without a type goes to the common error path; other types are ignored.
// Parsing thread.
class IqResultQueryRoomList : public IqResultAnswer {
public:
    IqResultQueryRoomList() : IqResultAnswer(kUntypedFails) {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
