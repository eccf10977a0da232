#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of the message-store and offline requests whose answer carries nothing to
// report (events 31, 78, 79, 80, 81): "result" completes the pending event as done without a
// result record, "error" takes the common error path, anything else (also no type) is ignored.
// Parsing thread.
class IqResultMsgStoreDone : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};

// One behaviour under the names of the requests that use it.
class IqResultMsg_GetMsg final : public IqResultMsgStoreDone {};             // event 31
class IqResultOffline_GetMsg final : public IqResultMsgStoreDone {};         // event 78
class IqResultOffline_GetAllMsg final : public IqResultMsgStoreDone {};      // event 79
class IqResultOffline_DelMsg final : public IqResultMsgStoreDone {};         // event 80
class IqResultOffline_DelAllMsg final : public IqResultMsgStoreDone {};      // event 81
