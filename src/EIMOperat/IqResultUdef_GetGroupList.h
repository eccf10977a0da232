#pragma once

#include <memory>

#include "EIMOperat/IqResultAnswer.h"

class EIM_Udef_Group;

// Answer to the contact-group list (event 12): an EIM_Udef_GroupListResult with one group per
// group element in document order; no contacts element completes the request without a record.
// No query fails the request.
class IqResultUdef_GetGroupList : public IqResultAnswer {
public:
    IqResultUdef_GetGroupList() {}

    // The first step shared with the group members' answer: the `contacts` element of result
    // `iq`; nullptr when the request is already completed (no `query`: through the IQ error
    // routine; no `contacts`: done without a record). Parsing thread.
    static const tagXmlNode* Contacts(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData);

    // A new group read from `group` element `g`: its gid, name, num and ver, each when present.
    static std::shared_ptr<EIM_Udef_Group> ReadGroup(const tagXmlNode* g);

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
