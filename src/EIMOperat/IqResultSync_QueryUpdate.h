#pragma once

#include "EIMOperat/IqResultAnswer.h"

class EIM_SyncInfo;

// Parser of the sync note ("tavor:sync"): the answer to CEIMProcess::Sync_QueryUpdate and the
// notes the server pushes as an iq of type "set" (CNetDataProcess::ProTavorSyncUserData records
// a pending event for those and calls this handler at once). Completes event 52:
// - type "result" or "set" with a "tavor:sync" query: status 0 with an EIM_SyncInfo;
// - type "result" or "set" without a query or without its namespace: status 0, no record;
// - type "error", or a query in another namespace: status 1 with the error's code, or -1;
// - no type or another type: ignored (the request times out).
// Touches nothing but the new record and the event table. Parsing thread.
class IqResultSync_QueryUpdate : public IqResultAnswer {
public:
    IqResultSync_QueryUpdate() : IqResultAnswer(kAcceptSet) {}

    // The note held by a "tavor:sync" `query` element. Children are read in document order and
    // unknown ones skipped; a later child of the same name overwrites what it sets.
    static std::shared_ptr<EIM_SyncInfo> ParseNote(const tagXmlNode* query);

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
