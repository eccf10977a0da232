#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the partner version request (event 104): a result with a `query` completes
// it with an EIM_un_Version (the `list`'s `ver`; or, without `list`, the `org`'s `gid` and
// `ver`), or with none when the `query` holds neither; an error, or a result without `query`,
// completes it failed with the server's code or -1; other types (or none) are ignored.
// Parsing thread.
class IqResultUn_GeVersion : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
