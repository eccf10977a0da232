#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the partner list request (event 105): a result with a `query` completes it
// with an EIM_un_CompanyList (a `list` child gives the list's version, every other child one
// company), or with none when the `query` has no children; an error, or a result without
// `query`, completes it failed with the server's code or -1; other types (or none) are
// ignored. Parsing thread.
class IqResultUn_GetList : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
