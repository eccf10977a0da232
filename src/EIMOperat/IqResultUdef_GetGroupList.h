#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer to the contact-group list (event 12): an EIM_Udef_GroupListResult with one group per
// group element in document order; no contacts element completes the request without a record.
// No query fails the request.
class IqResultUdef_GetGroupList : public IqResultAnswer {
public:
    IqResultUdef_GetGroupList() {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
