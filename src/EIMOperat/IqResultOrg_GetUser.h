#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the users-by-id request (event 10): a `query` ("tavor:dept") completes it
// with an EIM_Org_RequestUserResult holding one EIM_Org_User per `us`/`u`, in order (the list
// may be empty); a result without `query` fails it (status 1); an error answer goes through
// IqProcess. Anything else is ignored (time-out). Parsing thread.
class IqResultOrg_GetUser : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
