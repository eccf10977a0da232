#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class CEIMGroup;
class CEIMunCompany;

// The small records of the service layer: the start-up network configuration, the records
// handed to the application with some callbacks, the account's group and partner containers,
// the data store's two configuration records and the history-paging parameter. Plain holders:
// each field is declared once below with its initial value.

// Address of the loopback sandbox service (control server and management site) that a fresh
// installation talks to; the default of the configuration's service addresses.
inline constexpr const char kKSSandboxControlServer[] = "https://127.0.0.1:47443";
inline constexpr const char kKSSandboxManagementSite[] = "https://127.0.0.1:47444/mgt/";

// Start-up network configuration, built by the application from its bundle's configuration and
// kept by the net center.
class KSNetworkConfig : public ns::Object {
public:
    KSNetworkConfig();

#define KSNetworkConfig_FIELDS(F)                                                                     \
    F(std::optional<std::string>, queryServiceURL, {}, ns::Copy) /* the service-status query */       \
    F(std::vector<std::string>, controlList, {}, ns::Copy)       /* control-server base addresses */  \
    /* nil, "default" or "tcp" (any case): TCP; "http" or "https": the HTTPS long poll */             \
    F(std::optional<std::string>, protocol, {}, ns::Copy)                                             \
    F(bool, isReleaseVer, false, ns::Copy)  /* release or test management site */                     \
    F(int, pushStatus, -1, ns::Copy)        /* -1: not yet known or sent */                           \
    F(int, clientRes, 0, ns::Copy)          /* non-zero: the tablet client */                        \
    /* the group chat service: the net center makes it and posts the group events */                  \
    F(bool, groupService, false, ns::Copy)                                                            \
    /* base addresses of the release and the test management site */                                 \
    F(std::string, mgtReleaseSite, kKSSandboxManagementSite, ns::Copy)                                \
    F(std::string, mgtTestSite, kKSSandboxManagementSite, ns::Copy)

    NS_FIELDS(KSNetworkConfig, ns::Object, KSNetworkConfig_FIELDS)
};

// Result of the client-version check.
class KSAppVersionInfo : public ns::Object {
public:
    KSAppVersionInfo();

    // verStatus values.
    static constexpr int kCurrent = 0;          // the client is the newest version
    static constexpr int kNewVersion = 1;       // a newer version, not recorded on this device before
    static constexpr int kKnownNewVersion = 2;  // a newer version, already recorded
    static constexpr int kUpgradeRequired = 3;  // older than the server's minimum version

#define KSAppVersionInfo_FIELDS(F)                                                        \
    F(int, verStatus, 0, ns::Copy)                                                        \
    F(std::optional<std::string>, latestVer, {}, ns::Copy) /* own version when current */ \
    F(ns::Value, features, {}, ns::Copy)                   /* dictionary */               \
    F(std::optional<std::string>, downloadURL, {}, ns::Copy)                              \
    F(std::optional<std::string>, appstoreURL, {}, ns::Copy)

    NS_FIELDS(KSAppVersionInfo, ns::Object, KSAppVersionInfo_FIELDS)
};

// Another live session of the same account.
class KSExistSessionInfo : public ns::Object {
public:
    KSExistSessionInfo();

    // sessionType: 1 "eim" (desktop), 2 "osx", 3 "http" (web), 4 mobile ("m…" or "p…"), 0 other.
    // mobileType of a mobile session: 0 "mwm", 1 "mss", 2 "mip", 3 "mga", 4 "mwp7", 5 "mwp8",
    // 6 "pip", 7 "pga", 8 any other.
#define KSExistSessionInfo_FIELDS(F)                        \
    F(std::optional<std::string>, jid, {}, ns::Copy)        \
    F(unsigned, sessionType, 0u, ns::Copy)                  \
    F(int, mobileType, 0, ns::Copy)

    NS_FIELDS(KSExistSessionInfo, ns::Object, KSExistSessionInfo_FIELDS)
};

// A server-maintenance notice (the error object of login result 5).
class KSServerMaintainInfo : public ns::Object {
public:
    KSServerMaintainInfo();

#define KSServerMaintainInfo_FIELDS(F)                      \
    F(std::optional<ns::Date>, startTime, {}, ns::Share)    \
    F(std::optional<ns::Date>, endTime, {}, ns::Share)      \
    F(std::optional<std::string>, url, {}, ns::Share)

    NS_FIELDS(KSServerMaintainInfo, ns::Object, KSServerMaintainInfo_FIELDS)
};

// The account's user-defined contact groups, held by the data store.
//
// The group list is guarded by its own lock, groupListLock(): reset() takes it, and so does
// whoever fills or reads the list (withGroupList does it for the caller).
class KSUdefGroup : public ns::Object {
public:
    using GroupList = std::vector<std::shared_ptr<CEIMGroup>>;

    KSUdefGroup();

#define KSUdefGroup_FIELDS(F) F(int, loadStatus, 0, ns::Copy)

    NS_FIELDS(KSUdefGroup, ns::Object, KSUdefGroup_FIELDS)

    // The lock of the group list (recursive).
    std::recursive_mutex& groupListLock() const { return groupListLock_; }
    // The list itself; only while holding groupListLock().
    GroupList& groupList() { return groupList_; }
    // Runs fn(groupList) holding the list's lock.
    template <class Fn>
    decltype(auto) withGroupList(Fn&& fn)
    {
        std::lock_guard<std::recursive_mutex> guard(groupListLock_);
        return std::forward<Fn>(fn)(groupList_);
    }

    // loadStatus 0, then every group removed while holding the list's lock.
    void reset();

private:
    mutable std::recursive_mutex groupListLock_;
    GroupList groupList_;
};

// The account's partner companies, held by the data store. The company list is guarded by its
// own lock as KSUdefGroup's list is; bufDict, the store's working buffer while the companies
// load, is not.
class KSUnCorp : public ns::Object {
public:
    using CompanyList = std::vector<std::shared_ptr<CEIMunCompany>>;

    KSUnCorp();

#define KSUnCorp_FIELDS(F) F(int, loadStatus, 0, ns::Copy)

    NS_FIELDS(KSUnCorp, ns::Object, KSUnCorp_FIELDS)

    std::recursive_mutex& unCorpListLock() const { return unCorpListLock_; }
    // The list itself; only while holding unCorpListLock().
    CompanyList& unCorpList() { return unCorpList_; }
    template <class Fn>
    decltype(auto) withUnCorpList(Fn&& fn)
    {
        std::lock_guard<std::recursive_mutex> guard(unCorpListLock_);
        const PublishOnExit publish{*this};
        return std::forward<Fn>(fn)(unCorpList_);
    }
    // Publishes the directory of every company listed (CEIMCompany::publishDirectory): a
    // company is reachable by other threads once it is in the list. Called with the list's
    // lock held, on the way out of each holder of it (withUnCorpList, the data store's
    // fetchUnCorp), so that a company built in the list stays unchecked only while it is built.
    void publishCompanies();
    // Calls publishCompanies when it goes, in the checked build only.
    struct PublishOnExit {
        KSUnCorp& store;
        ~PublishOnExit()
        {
            if constexpr (ns::kLockChecks) store.publishCompanies();
        }
    };
    ns::Dictionary& bufDict() { return bufDict_; }

    // loadStatus 0, every company removed while holding the list's lock, then bufDict emptied
    // outside that lock.
    void reset();

private:
    mutable std::recursive_mutex unCorpListLock_;
    CompanyList unCorpList_;
    ns::Dictionary bufDict_;
};

// Settings of the logged-in account (the user database's configuration rows).
class UserConfig : public ns::Object {
public:
    UserConfig();

#define UserConfig_FIELDS(F)                                                  \
    F(std::optional<std::string>, userDBVersion, {}, ns::Copy)  /* row 1 */   \
    F(std::optional<std::string>, orgVersion, {}, ns::Copy)     /* row 2 */   \
    F(std::optional<std::string>, udefVersion, {}, ns::Copy)    /* row 3 */   \
    F(std::optional<std::string>, unCorpVersion, {}, ns::Copy)  /* row 4 */   \
    F(bool, mucNotifyEnabled, true, ns::Copy)                   /* row 5 */   \
    F(int, recordMode, 1, ns::Copy)                             /* row 10 */  \
    F(bool, createGroupEnabled, true, ns::Copy)                 /* row 11 */

    NS_FIELDS(UserConfig, ns::Object, UserConfig_FIELDS)
};

// Device-wide settings (the system database's configuration rows); every field starts nil or NO.
class SystemConfig : public ns::Object {
public:
    SystemConfig();

#define SystemConfig_FIELDS(F)                                                   \
    F(std::optional<std::string>, sysDBVersion, {}, ns::Copy)      /* row 1 */   \
    F(std::optional<std::string>, sysLanguage, {}, ns::Copy)       /* row 2 */   \
    F(bool, soundEnabled, false, ns::Copy)                         /* row 4 */   \
    F(bool, vibrateEnabled, false, ns::Copy)                       /* row 5 */   \
    F(bool, rotateEnabled, false, ns::Copy)                        /* row 6 */   \
    F(std::optional<std::string>, newestVersion, {}, ns::Copy)     /* row 7 */   \
    F(std::optional<std::string>, dyncTotalVersion, {}, ns::Copy)  /* row 8 */   \
    F(std::optional<std::string>, dyncDownloadURL, {}, ns::Copy)   /* row 9 */   \
    F(bool, dyncEnabled, false, ns::Copy)                          /* row 10 */

    NS_FIELDS(SystemConfig, ns::Object, SystemConfig_FIELDS)
};

// One history-paging request handed to the data store's loader thread.
class CDIMdata : public ns::Object {
public:
    CDIMdata();

#define CDIMdata_FIELDS(F)                                                                        \
    F(std::optional<std::string>, imid, {}, ns::Copy) /* peer JID, room id or "kSystemRecordID" */ \
    F(int, offset, 0, ns::Copy)                        /* messages already shown */

    NS_FIELDS(CDIMdata, ns::Object, CDIMdata_FIELDS)
};
