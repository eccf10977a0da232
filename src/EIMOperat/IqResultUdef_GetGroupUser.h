#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer to the contact-group members (event 13): an EIM_Udef_GroupUserResult, each group with
// its user elements in document order and UserCount the number of them; no contacts element
// completes the request without a record. No query fails the request.
class IqResultUdef_GetGroupUser : public IqResultAnswer {
public:
    IqResultUdef_GetGroupUser() {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
