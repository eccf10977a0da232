#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <functional>
#include <utility>
#include <vector>

namespace ns {
class Object;
}
class CEIMLoginInfo;

// The application's in-memory state shared by every screen: the language type, the alert
// switches mirrored into the service configuration, the login phase and first-login flag, the
// current IM login record, a few counters and the object chosen in a list. Nothing here is
// stored by this class: what must outlive the process lives in the service's configuration and
// the login records.
//
// Threads: `step` is written by the service's login callbacks on their threads, so it is atomic;
// the rest is written on the main thread. The object-valued slots are guarded by a lock so that
// a service thread may read them.
class GlobalCore {
public:
    // Login phases.
    enum Step : int { kStepNone = 0, kStepLoggingIn = 1, kStepLoggedIn = 2, kStepFailed = 3 };

    static GlobalCore& sharedInstance();
    GlobalCore(const GlobalCore&) = delete;
    GlobalCore& operator=(const GlobalCore&) = delete;

    // 1 simplified Chinese (the only value this client sets), 2 traditional, 3 English.
    int lanType() const { return lanType_.load(); }
    void setLanType(int type) { lanType_.store(type); }

    // The three switches write through to the service configuration (keys 1, 2 and 3), only on
    // a change.
    bool voice() const { return voice_.load(); }
    void setVoice(bool on);
    bool vibra() const { return vibra_.load(); }
    void setVibra(bool on);
    bool mucJoinAndOutNotifier() const { return mucNotifier_.load(); }
    void setMucJoinAndOutNotifier(bool on);

    int step() const { return step_.load(); }
    void setStep(int step) { step_.store(step); }
    bool firstLogin() const { return firstLogin_.load(); }
    void setFirstLogin(bool first) { firstLogin_.store(first); }

    std::shared_ptr<CEIMLoginInfo> loginInfo() const;
    void setLoginInfo(std::shared_ptr<CEIMLoginInfo> info);

    std::optional<std::string> version() const;
    void setVersion(std::optional<std::string> version);
    bool appVersionDidChanged() const { return appVersionDidChanged_.load(); }
    void setAppVersionDidChanged(bool changed) { appVersionDidChanged_.store(changed); }

    int worklogUnreadMsgCount() const { return worklogUnread_.load(); }
    // Stores the count and, while the home screen is shown, asks it to redraw the badge.
    void setWorklogUnreadMsgCount(int count);
    int mailUnReadCount() const { return mailUnread_.load(); }
    bool needGetAppInfo() const { return needGetAppInfo_.load(); }
    void setNeedGetAppInfo(bool need) { needGetAppInfo_.store(need); }
    bool isBigKeyboard() const { return bigKeyboard_.load(); }
    void setIsBigKeyboard(bool big) { bigKeyboard_.store(big); }

    // The object chosen in a list; null after logout.
    std::shared_ptr<ns::Object> userInfo() const;
    // Sets the object and, when it changed, calls the userInfo observers on this thread with the
    // new and the old value (null for none), after the change and without a lock held.
    void setUserInfo(std::shared_ptr<ns::Object> object);
    using UserInfoObserver =
        std::function<void(const std::shared_ptr<ns::Object>& newValue, const std::shared_ptr<ns::Object>& oldValue)>;
    // Adds an observer of userInfo under `owner`; removeUserInfoObserver drops every one of the
    // owner's. A call already under way on another thread may still finish after the removal,
    // so an observer holds nothing it does not own.
    void addUserInfoObserver(const void* owner, UserInfoObserver observer);
    void removeUserInfoObserver(const void* owner);

    // Per-login reset: the counters to 0, needGetAppInfo on, userInfo dropped.
    void clear();

    // The path of "Kovalt.plist" in the application bundle, taken on the first call.
    const std::string& kovaltPlistPath();

    // The address of a management web app: the root, "?" (or "&" when the root has a query),
    // then "auth=1&token=T" (with a token), "client=pip", "uid=U", "cid=C", "lang=zh_CN" (zh_TW
    // for language type 2) and "appver=2.1.1", joined with "&". Every value is percent-encoded,
    // so a token holding "&" or "=" cannot add or change a parameter.
    std::string packageWithRootURLtokenuidcid(const std::string& root, const std::optional<std::string>& token,
                                              const std::string& uid, const std::string& cid) const;

    // Back to a fresh process's values (tests).
    void resetForTesting();

private:
    GlobalCore() = default;

    std::atomic<int> lanType_{1};
    std::atomic<bool> voice_{false};
    std::atomic<bool> vibra_{false};
    std::atomic<bool> mucNotifier_{false};
    std::atomic<int> step_{0};
    std::atomic<bool> firstLogin_{false};
    std::atomic<bool> appVersionDidChanged_{false};
    std::atomic<int> worklogUnread_{0};
    std::atomic<int> mailUnread_{0};
    std::atomic<bool> needGetAppInfo_{false};
    std::atomic<bool> bigKeyboard_{false};

    mutable std::mutex mutex_;
    std::shared_ptr<CEIMLoginInfo> loginInfo_;
    std::optional<std::string> version_;
    std::shared_ptr<ns::Object> userInfo_;
    std::vector<std::pair<const void*, std::shared_ptr<const UserInfoObserver>>> userInfoObservers_;  // mutex_
    std::once_flag plistOnce_;
    std::string plistPath_;
};
