#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer to any contact-group change (events 14 to 20): a result completes the change (status
// 0, no record: the request record stays with the event); an error fails it with the server's
// code.
class IqResultUdef_Change : public IqResultAnswer {
public:
    IqResultUdef_Change() {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
