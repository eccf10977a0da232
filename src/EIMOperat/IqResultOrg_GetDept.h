#pragma once

#include "EIMOperat/IqProcess.h"

// Answer handler of the departments-only request (event 9). It reads nothing, so the event
// always ends by time-out; nothing in the system sends that request.
class IqResultOrg_GetDept : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};
