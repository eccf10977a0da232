#pragma once

#include <memory>
#include <optional>
#include <string>

#include "GroupService/GSIQProcessorDelegate.h"
#include "platform/foundation/Object.h"

class XSEventProcessor;

// The answer parsers of the group-service requests, one class per request kind. Each reads
// one iq result into its record and finishes the pending request in the server's event
// processor; they keep no state, and a new one is made for each request.
//
// The shared skeleton: take the answer's first `query` child; when it is missing, do what the
// kind says (finish done, leave the request to its time-out, or fail with code 0 or 1); when
// the kind names a namespace and the query's differs, fail with code 0; when the query holds
// an `error`, the error reader finishes the request with its condition's code; otherwise the
// kind reads its answer. Missing children leave fields empty; nothing throws.
class GSAnswerIQProcessor : public ns::Object, public GSIQProcessorDelegate {
public:
    void IQCallbackIqNodeUserData(int eventID, const tagXmlNode* iq, XServer* server) override;

protected:
    // What an answer without a query means.
    enum class NoQuery { Done, Nothing, FailWithCode0, FailWithCode1 };
    // The outcome of reading a query without an error: finished done with `record` (may be
    // null), or nothing finished (the request ends by its time-out).
    struct Answer {
        bool finish = true;
        std::shared_ptr<ns::Object> record;
    };

    GSAnswerIQProcessor(NoQuery noQuery, const char* xmlns) : noQuery_(noQuery), xmlns_(xmlns) {}

    virtual Answer readQuery(const tagXmlNode& query) = 0;

private:
    const NoQuery noQuery_;
    const char* const xmlns_;  // nullptr: any namespace
};

// The eleven simple answers (edit, history, invite, reject, quit, accept, remove member, set
// and cancel administrator, transfer, disband): no query is done; a query with an error fails;
// a query without one finishes nothing.
class GSSimpleIQProcessor : public GSAnswerIQProcessor {
protected:
    GSSimpleIQProcessor() : GSAnswerIQProcessor(NoQuery::Done, nullptr) {}
    Answer readQuery(const tagXmlNode& query) override;
};

#define GS_SIMPLE_IQ_PROCESSORS(X)                                                               \
    X(editGroupInfoIQProcessor)                                                                 \
    X(fetchHistroyMessageIQProcessor)                                                           \
    X(inviteContactsIQProcessor)                                                                \
    X(rejectInviteIQProcessor)                                                                  \
    X(requestQuitGroupIQProcessor)                                                              \
    X(acceptInviteIQProcessor)                                                                  \
    X(removeGroupMemberIQProcessor)                                                             \
    X(setAdministratorIQProcessor)                                                              \
    X(cancelAdministratorIQProcessor)                                                           \
    X(transferGroupIQProcessor)                                                                 \
    X(disbandGroupIQProcessor)

#define GS_DECLARE_SIMPLE_IQ_PROCESSOR(Name)                                                     \
    class Name final : public GSSimpleIQProcessor {                                             \
    public:                                                                                     \
        const char* className() const override { return #Name; }                                \
    };
GS_SIMPLE_IQ_PROCESSORS(GS_DECLARE_SIMPLE_IQ_PROCESSOR)
#undef GS_DECLARE_SIMPLE_IQ_PROCESSOR

// The kinds that read a record, each with its rule for a missing query and its namespace.
#define GS_DECLARE_IQ_PROCESSOR(Name)                                                            \
    class Name final : public GSAnswerIQProcessor {                                             \
    public:                                                                                     \
        Name();                                                                                 \
        const char* className() const override { return #Name; }                                \
                                                                                                \
    protected:                                                                                  \
        Answer readQuery(const tagXmlNode& query) override;                                     \
    };

// Authentication (type 0): an error fails; anything else is done.
GS_DECLARE_IQ_PROCESSOR(authGroupServiceIQProcessor)
// Ping (type 10001): no query fails with code 1; an error fails; a query is done.
GS_DECLARE_IQ_PROCESSOR(pingIQProcessor)
// Group information (type 1) into a GSGroupInfo; no query finishes nothing.
GS_DECLARE_IQ_PROCESSOR(updateGroupInfoIQProcessor)
// Member list (type 3, "tavor:gs:user") into a GSGroupMemberInfo.
GS_DECLARE_IQ_PROCESSOR(updateGroupMembersIQProcessor)
// Shared-file list (types 17, 18, "tavor:gs:fs_list") into a GSGroupSharedFileSource.
GS_DECLARE_IQ_PROCESSOR(SharedFileListIQProcessor)
// One file's information by session id (type 25) or image id (type 26), "tavor:gs:ft".
GS_DECLARE_IQ_PROCESSOR(FileInfoWithSIDProcessor)
GS_DECLARE_IQ_PROCESSOR(FileInfoWithImgIDProcessor)
// Upload (types 19, 20, "tavor:gs:ft") into a GSGroupUploadFileResponse.
GS_DECLARE_IQ_PROCESSOR(UploadfileIQProcessor)
// Download (types 21, 22, "tavor:gs:ft") into a GSGroupDownloadFile.
GS_DECLARE_IQ_PROCESSOR(DownloadFileIQProcessor)
// Upload activation (type 27, "tavor:gs:ft") into a GSGroupActiveUploadFileResponse.
GS_DECLARE_IQ_PROCESSOR(ActiveUploadFileProcessor)
#undef GS_DECLARE_IQ_PROCESSOR
