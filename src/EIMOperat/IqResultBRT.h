#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the three broadcast requests (events 22, 23, 24), registered so that it
// survives a pause. A "result" with a `query` completes the pending event as done, with an
// EIM_BRT_MsgServerBack holding the `mid` text the server gave the notice (no record when the
// answer has none); a "result" without `query` is not an answer (the event times out); an
// "error" takes the common error path; anything else, also an answer without a type, is
// ignored. An answer whose event is gone (reported failed by a pause) reports nothing.
// Parsing thread.
class IqResultBRT : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};

// The handlers of BRT_SendAll, BRT_SendPart and BRT_Revert: one behaviour, three names.
class IqResultBRT_SendCompany final : public IqResultBRT {};
class IqResultBRT_SendPart final : public IqResultBRT {};
class IqResultBRT_Revert final : public IqResultBRT {};
