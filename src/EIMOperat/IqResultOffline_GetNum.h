#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the offline-message count (event 76). A "result" whose `query` has a `node`
// attribute and an `x` form: the first field "number_of_messages" whose `value` has text
// completes the event with that text as EIM_StringRecord; a `value` without text completes it
// without a result and the search goes on; no such field leaves the event to time out. A
// "result" without that `query` or `x` takes the common error path, as does an "error";
// anything else is ignored. Parsing thread.
class IqResultOffline_GetNum : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
