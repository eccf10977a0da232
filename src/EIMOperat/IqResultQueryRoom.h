#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the room query (event 60). A result with `from`, `query` and `x` completes
// the query with an EIM_MUC_QueryRoomResult: RoomID the answer's `from`, Subject the value of
// the "muc#roominfo_subject" field (empty when the room has no such field or value). A result
// without those elements, or an error, goes to the common error path; other types are
// ignored. Parsing thread.
class IqResultQueryRoom : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
