#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer to the contact-group version (event 11): an EIM_Udef_ListVersion, its Version from the
// contacts element's "ver" (absent when there is none). No query fails the request.
class IqResultUdef_GetVersion : public IqResultAnswer {
public:
    IqResultUdef_GetVersion() {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
