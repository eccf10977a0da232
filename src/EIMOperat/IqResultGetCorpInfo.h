#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer to the company information request (event 21): a CEIMLocCompany with its resources,
// storage and address card. A resource "100" sets the engine's file-transfer switch. A result
// without a "tavor:corp_info" query fails the request.
class IqResultGetCorpInfo : public IqResultAnswer {
public:
    IqResultGetCorpInfo() {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
