#pragma once

#include "EIMOperat/IqProcess.h"

// Answer handler of the room destruction (event 65): a result completes it with no record; an
// error, or an answer without a type, goes to the common error path; other types are ignored.
// Parsing thread.
class IqResultDestroyRoom : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};
