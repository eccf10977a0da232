/*
 * Keeps process-wide state in one shared instance: flags and counters are atomics, while login
 * info, version and user info share one mutex. Changes to three switches are written through to
 * the service configuration. A user info change is passed to the registered observers, and a
 * work-log count goes to a hook. The language setting also shapes the query string that page
 * addresses get.
 */
#include "app/GlobalCore/GlobalCore.h"

#include "CommonKits/Additions/NSStringAdditions.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/GlobalCore/AppHooks.h"
#include "platform/foundation/Bundle.h"

// The instance is never deleted, so code running during static destruction can still reach it.
GlobalCore& GlobalCore::sharedInstance()
{
    // A function-local static is made once even when two threads ask first at the same time.
    static GlobalCore* instance = new GlobalCore();
    return *instance;
}

namespace {

void writeThrough(std::atomic<bool>& flag, bool on, int key)
{
    // The exchange stores and compares in one step, so of two threads setting the same new value
    // only one writes it to the service.
    if (flag.exchange(on) == on) return;
    KovaltService::sharedKovaltService().setServiceConfigvalue(key, on ? 1 : 0);
}

}  // namespace

void GlobalCore::setVoice(bool on) { writeThrough(voice_, on, 1); }
void GlobalCore::setVibra(bool on) { writeThrough(vibra_, on, 2); }
void GlobalCore::setMucJoinAndOutNotifier(bool on) { writeThrough(mucNotifier_, on, 3); }

std::shared_ptr<CEIMLoginInfo> GlobalCore::loginInfo() const
{
    std::lock_guard lock(mutex_);
    return loginInfo_;
}

void GlobalCore::setLoginInfo(std::shared_ptr<CEIMLoginInfo> info)
{
    std::lock_guard lock(mutex_);
    loginInfo_ = std::move(info);
}

std::optional<std::string> GlobalCore::version() const
{
    std::lock_guard lock(mutex_);
    return version_;
}

void GlobalCore::setVersion(std::optional<std::string> version)
{
    std::lock_guard lock(mutex_);
    version_ = std::move(version);
}

void GlobalCore::setWorklogUnreadMsgCount(int count)
{
    worklogUnread_.store(count);
    // Runs after the store, so the hook reads the new count; it runs even if the count is
    // unchanged.
    if (const auto& hook = appHooks().worklogCountChanged) hook();
}

std::shared_ptr<ns::Object> GlobalCore::userInfo() const
{
    std::lock_guard lock(mutex_);
    return userInfo_;
}

// Observers are copied under the lock and called after it is released, so one may call back into
// this object; the copied pointers keep a function alive if it is removed meanwhile.
void GlobalCore::setUserInfo(std::shared_ptr<ns::Object> object)
{
    std::shared_ptr<ns::Object> oldValue;
    std::shared_ptr<ns::Object> newValue = object;
    std::vector<std::shared_ptr<const UserInfoObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        oldValue = std::exchange(userInfo_, std::move(object));
        // Compares pointers, not contents: setting the same object again after editing it notifies
        // nobody.
        if (oldValue == newValue) return;
        for (const auto& entry : userInfoObservers_) observers.push_back(entry.second);
    }
    for (const auto& observer : observers) (*observer)(newValue, oldValue);
}

void GlobalCore::addUserInfoObserver(const void* owner, UserInfoObserver observer)
{
    // Calling an empty function would throw at the next change.
    if (!observer) return;
    std::lock_guard lock(mutex_);
    userInfoObservers_.emplace_back(owner, std::make_shared<const UserInfoObserver>(std::move(observer)));
}

void GlobalCore::removeUserInfoObserver(const void* owner)
{
    std::lock_guard lock(mutex_);
    std::erase_if(userInfoObservers_, [owner](const auto& entry) { return entry.first == owner; });
}

void GlobalCore::clear()
{
    mailUnread_.store(0);
    worklogUnread_.store(0);
    needGetAppInfo_.store(true);
    // Comes last, so observers find the counters already reset.
    setUserInfo(nullptr);
}

const std::string& GlobalCore::kovaltPlistPath()
{
    // The path is written once and then never changes, so the returned reference needs no lock.
    std::call_once(plistOnce_, [this] {
        const auto bundle = ns::Bundle::mainBundle();
        plistPath_ = (bundle->resourcePath() / "Kovalt.plist").string();
    });
    return plistPath_;
}

// With root "page?a=1", token "t", uid "7", cid "9" and language 1 the result is
// "page?a=1&auth=1&token=t&client=pip&uid=7&cid=9&lang=zh_CN&appver=2.1.1". Without a token the
// parameters start at "client".
std::string GlobalCore::packageWithRootURLtokenuidcid(const std::string& root, const std::optional<std::string>& token,
                                                      const std::string& uid, const std::string& cid) const
{
    std::string params;
    if (token) params += "auth=1&token=" + NSStringAdditions::stringByEscapingURLComponent(*token) + "&";
    params += "client=pip";
    params += "&uid=" + NSStringAdditions::stringByEscapingURLComponent(uid);
    params += "&cid=" + NSStringAdditions::stringByEscapingURLComponent(cid);
    params += std::string("&lang=") + (lanType() == 2 ? "zh_TW" : "zh_CN");
    params += "&appver=2.1.1";
    const char separator = root.find('?') == std::string::npos ? '?' : '&';
    return root + separator + params;
}

void GlobalCore::resetForTesting()
{
    lanType_ = 1;
    voice_ = vibra_ = mucNotifier_ = false;
    step_ = 0;
    firstLogin_ = false;
    appVersionDidChanged_ = false;
    worklogUnread_ = mailUnread_ = 0;
    needGetAppInfo_ = bigKeyboard_ = false;
    // Cleared directly, so observers hear nothing and stay registered.
    std::lock_guard lock(mutex_);
    loginInfo_.reset();
    version_.reset();
    userInfo_.reset();
}

AppHooks& appHooks()
{
    static AppHooks hooks;
    return hooks;
}
