#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KovaltService/KovaltServiceRelays.h"

class KovaltService;
class KSAppVersionInfo;
class KSExistSessionInfo;
struct KSError;

// Everything the messaging service tells the application but file-transfer progress, as named
// callbacks. The first argument of a callback that has one is the facade.
//
// The five questions (translateString and whether a conversation is on screen) answer NO or
// nil by default, which is what the facade answers for a delegate that does not implement
// them; every other callback has an empty default body. Callbacks run on the thread of the
// module that triggered them (mostly the global queue, the login threads for the login
// callbacks; loginProcess2isFinish's delayed finish and serviceError on the main queue): the
// application moves screen work to the main thread itself.
class KovaltServiceDelegate {
public:
    virtual ~KovaltServiceDelegate() = default;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
    // The callbacks fed unchanged by the data store (see KovaltServiceRelays.h), the questions
    // among them.
    KS_RELAYED_CALLBACKS(KS_DECLARE_SERVICE_CALLBACK)
    KS_RELAYED_BARE_CALLBACKS(KS_DECLARE_BARE_SERVICE_CALLBACK)

    // Login progress: step 1 to 6 (0 for others), and the two phases (0 authentication, 1 data).
    virtual void kovaltServiceloginProcessisFinish(KovaltService& service, int step, bool finished) {}
    virtual void kovaltServiceloginProcess2isFinish(KovaltService& service, int phase, bool finished) {}
    // The connection was lost; `reconnecting` when the login module tries again.
    virtual void kovaltServicedisconnect(KovaltService& service, bool reconnecting) {}
    // A login result other than success (0 only after an automatic reconnection), with its error
    // object (a KSServerMaintainInfo for maintenance, or nil).
    virtual void kovaltServiceloginFailureerror(KovaltService& service, int result, const std::shared_ptr<ns::Object>& error) {}
    virtual void kovaltServicenetworkStatusChanged(KovaltService& service, unsigned status) {}
    virtual void kovaltServicesessionExist(KovaltService& service, const std::shared_ptr<KSExistSessionInfo>& info) {}
    virtual void kovaltServicestopService(KovaltService& service, int reason) {}
    // Start-up finished without automatic login.
    virtual void kovaltServicefinishInitializeServiceWithLoginDataList(KovaltService& service,
                                                                       const KSLoginInfoList& loginHistory) {}
    // Start-up with automatic login, an account switch, or the own status set after the download.
    virtual void kovaltServicefinishInitializeServiceWithRecentMsgListloginInfo(
        KovaltService& service, const std::shared_ptr<CEIMList>& recentList,
        const std::shared_ptr<CEIMLoginInfo>& loginInfo) {}
    // Declared for completeness: a switch of account ends in the callback above.
    virtual void kovaltServicefinishLoadUserDataForSwitchAccount(KovaltService& service,
                                                                 const std::shared_ptr<CEIMLoginInfo>& loginInfo) {}
    // A room's entry of the query cache changed (never with a nil id or no names).
    virtual void kovaltServicedidUpdateMucRoomQueryCacheForRoomIDwithMemberNames(
        KovaltService& service, const std::string& roomId, const std::vector<std::string>& memberNames) {}
    // The client-version check was answered.
    virtual void kovaltServicecodeappVerInfo(KovaltService& service, int code,
                                             const std::shared_ptr<KSAppVersionInfo>& info) {}
    // Logout finished.
    virtual void didLogout() {}
    // The first service error of a login session, 3 s after it happened, on the main queue.
    virtual void kovaltServiceserviceError(KovaltService& service, const KSError& error) {}
#pragma GCC diagnostic pop
};
