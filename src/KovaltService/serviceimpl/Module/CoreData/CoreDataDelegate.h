#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KovaltService/KovaltServiceRelays.h"

class CoreData;
class KSAppVersionInfo;
struct KSError;

// How the account data store reports: one callback per situation, the store first where the
// callback has a store argument. The facade implements it (as CoreData's delegate, not owned
// by the store). Every callback has a default body answering nothing (NO, nil), so a recording
// delegate in a test implements only what it listens to.
//
// Callbacks run on the thread of the store's work that caused them: mostly the global queue on
// which engine notifications are delivered, history pages on their loader threads.
class CoreDataDelegate {
public:
    virtual ~CoreDataDelegate() = default;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
    // The callbacks the facade relays unchanged (see KovaltServiceRelays.h).
    KS_RELAYED_CALLBACKS(KS_DECLARE_STORE_CALLBACK)
    KS_RELAYED_BARE_CALLBACKS(KS_DECLARE_BARE_STORE_CALLBACK)

    // Progress of the login download: steps 1 to 5.
    virtual void coreDatastepisFinish(CoreData& coreData, int step, bool finished) {}
    // The own-status step ended and the account's data was not loaded ahead of the login.
    virtual void coreDatafinishSetCurContactStatus(CoreData& coreData, const std::shared_ptr<CEIMLocCompany>& company) {}
    // A database template could not be copied, or a database could not be opened.
    virtual void coreDataError(const KSError& error) {}
    // Start-up ended without an account to log in automatically.
    virtual void coreDatafinishInitializeServiceForLogin(CoreData& coreData, const KSLoginInfoList& loginHistory) {}
    // Start-up loaded the stored data of the account to log in automatically.
    virtual void coreDatafinishInitializeServiceForAutoLoginloginInfo(CoreData& coreData,
                                                                       const std::shared_ptr<CEIMList>& recentList,
                                                                       const std::shared_ptr<CEIMLoginInfo>& loginInfo) {}
    // The data of the account switched to was loaded from its database.
    virtual void coreDatafinishLoadUserDataForSwitchAccount(CoreData& coreData,
                                                            const std::shared_ptr<CEIMLoginInfo>& loginInfo) {}
    // The client-version answer was handled (code 0: answered).
    virtual void coreDatacodeappVerInfo(CoreData& coreData, int code, const std::shared_ptr<KSAppVersionInfo>& info) {}
    // One room's entry of the room query cache changed.
    virtual void coreDatadidUpdateMucRoomQueryCacheForRoomIDwithMemberNames(
        CoreData& coreData, const std::optional<std::string>& roomId, const std::vector<std::string>& memberNames) {}
    // The strangers changed; nothing upstream listens.
    virtual void didUpdateStrangerList() {}
#pragma GCC diagnostic pop
};
