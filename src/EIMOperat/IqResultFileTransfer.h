#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handlers of the file-transfer requests ("tavor:ft"). Each completes its pending
// request through the pending-request table; error answers and answers that lack a required
// part go to the IQ error routine (status 1 with the server's error code, or -1 when it gives
// none). Parsing thread; they keep no state.

// Upload request and its restart (events 82 and 84): an EIM_FT_HttpUpLoad_Result filled by the
// connect type of the moment (TCP: session, stamp and file-server host; HTTP: file id, address,
// challenge, optional description, form, status and range). A type other than "result" and
// "error" is ignored.
class IqResultFt_SendFile : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};

// Upload activation (event 83): a result with a session id gives an EIM_FT_SendFileActive_Result
// (with the optional range); an error, or a result without a session id, fails the request.
class Iq_ResultFt_SendFileActive : public IqResultAnswer {
public:
    Iq_ResultFt_SendFileActive() : IqResultAnswer(kUntypedFails) {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};

// Poll (event 89): "result" completes it with no result; "error" or no type fails it.
class IqResultFt_PollFile : public IqResultAnswer {
public:
    IqResultFt_PollFile() : IqResultAnswer(kUntypedFails) {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};

// Download request (event 91): an EIM_FT_RequestRecv_Result (TCP: session and file-server host;
// HTTP: the action's file id, address and time-out).
class IqResultFt_RecvFile : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};

// Download activation (event 92): "result" completes it with no result; "error" or no type
// fails it.
class IqResultFt_RecvFileActive : public IqResultAnswer {
public:
    IqResultFt_RecvFileActive() : IqResultAnswer(kUntypedFails) {}

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
