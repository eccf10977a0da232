#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the organisation version request (event 7): a `query` ("tavor:dept") with a
// `company` completes it with an EIM_Org_Version (CompanyID from `id`, Version from `ver`, each
// when present); a result without `query` fails it (status 1), a `query` without `company` gives
// status 3; an error answer goes through IqProcess. Anything else is ignored (time-out).
// Parsing thread.
class IqResultOrg_GetVersion : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
