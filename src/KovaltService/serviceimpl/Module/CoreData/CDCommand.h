#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KovaltService/serviceimpl/Module/CoreData/StoreWork.h"
#include "platform/foundation/Object.h"

class CoreData;
class NetCenterData;
namespace ns { struct Notification; }

// One step of the login download: the store builds the list of steps by class name (through
// ns::ClassRegistry, see registerDownloadSteps), runs them one at a time, and starts the next
// one when a step ends. A step sends its requests through the net center and either ends at
// once or ends when the answers it waits for have arrived.
//
// Ending. A step ends exactly once, by finish(): it posts CoreData::kCmdDidFinish with itself
// as object, synchronously, so the store's handler (and the next step) run nested in the
// thread that ended it. A step that waits for answers also ends when one of its requests is
// refused (at once) or when no answer came within answerTimeLimit() (on the global queue);
// either way it does what its failed answer would do, and it pops its own wait-stack tag.
// Answers and the time limit may race on different threads: the first to claim the end wins
// (claimEnd), the others change nothing.
//
// Ownership: the store's step list owns the steps; a step holds its store weakly (set by the
// store when it makes the step) and is held alive by a strong reference for as long as one of
// its handlers runs. Its destructor stops every observation it made.
class CDCommand : public ns::Object {
public:
    // Seconds a step waits for an answer before it ends as failed; 60 unless set. Any thread.
    static double answerTimeLimit();
    static void setAnswerTimeLimit(double seconds);

    CDCommand() = default;
    ~CDCommand() override;
    const char* className() const override { return "CDCommand"; }

    const std::optional<std::string>& tag() const { return tag_; }
    void setTag(std::optional<std::string> tag) { tag_ = std::move(tag); }
    int subCmdCount() const;
    void setSubCmdCount(int count);
    bool isExcuting() const { return isExcuting_.load(); }

    // The store the step works for (not owned).
    void setStore(const std::weak_ptr<CoreData>& store) { store_ = store; }
    std::shared_ptr<CoreData> store() const { return store_.lock(); }

    // Marks the step executing; the steps override it to send their requests.
    virtual void excute();
    // Ends the step: not executing any more, kCmdDidFinish posted. Only the first end counts.
    void finish();
    // One awaited answer arrived: the step ends with the last.
    void finishOne();
    // Lets the following step start while this one runs (posts kCmdDidNext while executing).
    void next();

protected:
    // Claims the step's end; true for the first caller only.
    bool claimEnd();
    bool ended() const { return ended_.load(); }
    // Observes `name` through the net center for as long as the step lives or until
    // stopObserving; the handler runs with the step held alive and is skipped once it ended.
    void observe(const char* name, void (CDCommand::*handler)(const NetCenterData& answer));
    void stopObserving(const char* name);
    // Starts the answer time limit; on expiry answerLimitPassed runs on the global queue
    // unless the step ended before.
    void armAnswerLimit();
    virtual void answerLimitPassed();
    // The current user's JID, "" when there is none.
    std::string currentUserJid() const;
    // Enters the store's work for one of the step's handlers: not entered (the handler must
    // not run) without a store, once the process exits, or when the store no longer lists the
    // step.
    StoreWork::Scope enterStoreWork() const;

private:
    std::optional<std::string> tag_;
    mutable std::mutex mutex_;
    int subCmdCount_ = 0;  // mutex_
    std::atomic<bool> isExcuting_{false};
    std::atomic<bool> ended_{false};
    std::weak_ptr<CoreData> store_;
};

// Own presence online; ends at once.
class CD_CMD_SetUserStatus : public CDCommand {
public:
    CD_CMD_SetUserStatus() { setTag(std::string("set.user.status")); }
    const char* className() const override { return "CD_CMD_SetUserStatus"; }
    void excute() override;
};

// Offline message heads and sync data, asked together; ends when both answered.
class CD_CMD_QueryServerMsgData : public CDCommand {
public:
    static constexpr const char* kFinishAction = "needFinishAction";
    CD_CMD_QueryServerMsgData() { setTag(std::string("query.msg.data")); }
    const char* className() const override { return "CD_CMD_QueryServerMsgData"; }
    void excute() override;

private:
    void processSyncAnswer(const NetCenterData& answer);
    void processOfflineHeadAnswer(const NetCenterData& answer);
    void answerLimitPassed() override;
};

// The organisation: its version checked, or the whole organisation downloaded.
class CD_CMD_UpdateOrg : public CDCommand {
public:
    static constexpr const char* kLoginTrigger = "kFetchOrgVerTriggerLoginCheck";
    CD_CMD_UpdateOrg() { setTag(std::string("check.org")); }
    const char* className() const override { return "CD_CMD_UpdateOrg"; }
    void excute() override;
    // YES when the full download was started because the server's version differs.
    bool isUpdate() const { return isUpdate_.load(); }

private:
    void processOrgVersion(const NetCenterData& answer);
    void processOrgFullData(const NetCenterData& answer);
    // Starts the full download; a refused request ends the step as a failed answer would.
    void startFullDownload(bool isUpdate);
    void endFullDownload(int status, const std::shared_ptr<ns::Object>& answer);
    void endVersionCheckAsFailed();
    void answerLimitPassed() override;

    std::atomic<bool> isUpdate_{false};
    std::atomic<bool> downloading_{false};
};

// The partner-company version; ends when it answered.
class CD_CMD_UpdateIMData : public CDCommand {
public:
    CD_CMD_UpdateIMData() { setTag(std::string("update.im.data")); }
    const char* className() const override { return "CD_CMD_UpdateIMData"; }
    void excute() override;

private:
    void processUnCorpVersion(const NetCenterData& answer);
    void answerLimitPassed() override;
};

// Presence of every contact, push status and signatures; ends at once.
class CD_CMD_UpdateUsersStatus : public CDCommand {
public:
    // Own-company presence requests carry at most this many ids.
    static constexpr int kPresenceBatch = 30;
    CD_CMD_UpdateUsersStatus() { setTag(std::string("query.user.status")); }
    const char* className() const override { return "CD_CMD_UpdateUsersStatus"; }
    void excute() override;
};

// The server's room list; ends when it answered.
class CD_CMD_QueryRoomList : public CDCommand {
public:
    CD_CMD_QueryRoomList() { setTag(std::string("query.room.list")); }
    const char* className() const override { return "CD_CMD_QueryRoomList"; }
    void excute() override;

private:
    void processQueryRoomList(const NetCenterData& answer);
    void endWait();
    void answerLimitPassed() override;
};

// The user's own card and the company card; ends at once.
class CD_CMD_FetchContactAndCompanyInfo : public CDCommand {
public:
    CD_CMD_FetchContactAndCompanyInfo() { setTag(std::string("fetch.contact.company.info")); }
    const char* className() const override { return "CD_CMD_FetchContactAndCompanyInfo"; }
    void excute() override;
};

// After a relogin: rejoins or re-creates the user's own rooms; ends at once. No tag.
class CD_CMD_ProcessRelogin : public CDCommand {
public:
    const char* className() const override { return "CD_CMD_ProcessRelogin"; }
    void excute() override;
};

// Offline message heads; ends at once. No step list contains it.
class CD_CMD_OfflineMsg : public CDCommand {
public:
    CD_CMD_OfflineMsg() { setTag(std::string("check.offline.msg")); }
    const char* className() const override { return "CD_CMD_OfflineMsg"; }
    void excute() override;
};

// Registers every step class by its name with ns::ClassRegistry (once; any thread). The store
// calls it before it builds a step list: classes that nothing references by type could be left
// out of the link otherwise.
void registerDownloadSteps();
