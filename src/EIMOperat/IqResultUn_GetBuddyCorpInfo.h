#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the partner company card request (event 108): a result with a `query`
// completes it with a CEIMunCompany (id, names, address, voice and fax numbers of the first two
// `tel` elements, web address); an error, or a result without `query`, completes it failed with
// the server's code or -1; other types (or none) are ignored. Parsing thread.
class IqResultUn_GetBuddyCorpInfo : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
