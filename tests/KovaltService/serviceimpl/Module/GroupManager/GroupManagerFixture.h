#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "EIMObject/CEIMCorpResource.h"
#include "EIMObject/CEIMCorpResourceInfo.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "GroupService/GroupService.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManagerDelegate.h"
#include "platform/net/Reachability.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"
#include "tests/support/fileserver/FileServer.h"
#include "tests/support/groupserver/GroupImScript.h"
#include "tests/support/groupserver/GroupServer.h"
#include "tests/support/groupserver/GroupServerModel.h"

namespace grouptest {

inline constexpr double kWait = 15.0;
inline constexpr const char* kMe = "alice@company1";
inline constexpr const char* kMyCompany = "company1";
inline constexpr const char* kToken = "token-1";

// Takes the screens' place: records every result of the manager as a line of text
// ("list 2 -", "list 0 err8", "info g1 -", "send m1 err8", "files 1 2 -", ...; "-" for no error,
// "errN" for an error of code N).
class RecordingGroupDelegate : public GroupManagerDelegate {
public:
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& l : lines()) {
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        }
        return out;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // Pumps the main queue until `count` lines start with `prefix`.
    bool waitFor(const std::string& prefix, std::size_t count = 1, double seconds = kWait) const
    {
        return enginetest::pumpUntil([&] { return linesStartingWith(prefix).size() >= count; }, seconds);
    }
    static std::string error(const Error& e) { return e ? "err" + std::to_string(e->code) : "-"; }

    void groupManagerdidUpdateGroupListerror(GroupManager*, const std::shared_ptr<CEIMList>& groups,
                                             const Error& e) override
    {
        add("list " + std::to_string(groups ? groups->count() : 0) + " " + error(e));
    }
    void groupManagerdidUpdateGroupInfoerror(GroupManager*, const std::shared_ptr<CEIMKVGroup>& g,
                                             const Error& e) override
    {
        add("info " + id(g) + " " + error(e));
    }
    void groupManagerdidFinishEditInfoForGrouperror(GroupManager*, const std::shared_ptr<CEIMKVGroup>& g,
                                                    const Error& e) override
    {
        add("edit " + id(g) + " " + error(e));
    }
    void groupManagerdidUpdateGroupMembererror(GroupManager*, const std::shared_ptr<CEIMKVGroup>& g,
                                               const Error& e) override
    {
        add("members " + id(g) + " " + error(e));
    }
    void groupManagerdidFinishSendGroupMsgerror(GroupManager*, const std::shared_ptr<CEIMKVGroupMsg>& m,
                                                const Error& e) override
    {
        add("send " + (m ? m->msgID() : std::string("nil")) + " " + error(e));
    }
    void groupManagerdidFinishQuitGrouperror(GroupManager*, const std::shared_ptr<CEIMKVGroup>& g,
                                             const Error& e) override
    {
        add("quit " + id(g) + " " + error(e));
    }
    void groupManagerdidFinishRejectInviteForGrouperror(GroupManager*,
                                                        const std::shared_ptr<CEIMKVGroupNotificationMsg>& n,
                                                        const Error& e) override
    {
        add(std::string("reject ") + (n ? "notice" : "nil") + " " + error(e));
    }
    void groupManagerdidFinishAcceptInviteForGrouperror(GroupManager*,
                                                        const std::shared_ptr<CEIMKVGroupNotificationMsg>& n,
                                                        const Error& e) override
    {
        add(std::string("accept ") + (n ? "notice" : "nil") + " " + error(e));
    }
    void groupManagerdidUpdateGroupWithUpdateshareFileListerror(GroupManager*, bool update,
                                                                const std::shared_ptr<CEIMList>& tasks,
                                                                const Error& e) override
    {
        add("files " + std::to_string(update ? 1 : 0) + " " + (tasks ? std::to_string(tasks->count()) : "nil") + " " +
            error(e));
    }

private:
    static std::string id(const std::shared_ptr<CEIMKVGroup>& g) { return g ? g->groupID() : "nil"; }
    void add(std::string line)
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Records the notifications of the group chat service (names starting with "GM") from its
// creation until it is destroyed.
class GroupNotes {
public:
    struct Note {
        std::string name;
        ns::Value userInfo;
    };
    GroupNotes()
    {
        ns::NotificationCenter::defaultCenter().addObserver(this, [this](const ns::Notification& n) {
            if (n.name.rfind("GM", 0) != 0) return;
            std::lock_guard lock(mutex_);
            notes_.push_back({n.name, n.userInfo});
        });
    }
    ~GroupNotes() { ns::NotificationCenter::defaultCenter().removeObserver(this); }
    GroupNotes(const GroupNotes&) = delete;
    GroupNotes& operator=(const GroupNotes&) = delete;

    std::vector<Note> named(const std::string& name) const
    {
        std::lock_guard lock(mutex_);
        std::vector<Note> out;
        for (const auto& n : notes_) {
            if (n.name == name) out.push_back(n);
        }
        return out;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        notes_.clear();
    }
    // The group under `key` of a note's user information (null when none).
    static std::shared_ptr<CEIMKVGroup> group(const Note& note, const char* key = GroupManager::kGroupInfoKey)
    {
        return note.userInfo.isDictionary() ? note.userInfo.dictionary()[key].objectAs<CEIMKVGroup>() : nullptr;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Note> notes_;
};

// The group manager with the group service switched on, over the real parts: the shared net
// center and engine logged in as alice@company1/pip on the loopback IM server (with the group
// script), the data store on encrypted files (the account open, its own company holding the
// group resource "201"), the real transfer centre, two loopback group servers (gs1_, gs2_ at
// addr(*gs1_), addr(*gs2_), each with a GroupServerModel, accepting only kToken) and the loopback file server, the
// reachability test source (Wi-Fi) and the store fixture's manual clock. A fresh manager is
// installed as the shared one for each test, with `delegate_` as its delegate.
//
// Before the login the IM server lists the groups of `initialGroups()` (by default g1 "Alpha"
// on gs1 and g2 "Beta" on gs2); the set-up waits until the login has initialised the manager,
// the token has reached the group service and the group list has been applied.
class GroupManagerTest : public netcentertest::NetCenterTest {
protected:
    struct StoreParts : storetest::StoreTest {
        void TestBody() override {}
    };

    void SetUp() override
    {
        dispatch::setMainThread();
        NetCenterTest::SetUp();
        reachability_ = std::make_shared<net::TestReachabilitySource>();
        reachability_->setStatus(net::ReachableViaWiFi);
        net::Reachability::setSource(reachability_);

        // The store on real files, with the account open.
        parts_.SetUp();
        parts_.storeAccount(kMe, [this](CMobileDB& db) {
            ASSERT_TRUE(db.MU_Company_InitializeData(
                storetest::StoreTest::smallCompany(kMyCompany, {{"d1", ""}}, "alice")));
            storeGroups(db);
        });
        if (HasFatalFailure()) return;
        parts_.store_->loadDataFromDatabaseForiPadWithJID(kMe);
        ASSERT_TRUE(parts_.store_->locCorp());
        setCompanyResources(storedCompanyResources());

        // The real transfer centre in place of the store fixture's stand-in.
        previousLoginState_ = setLoginStateReader({[] { return 3; }, [] { return 2; }});
        transfers_ = FileTransferCenter::create();
        transfersScope_ = std::make_unique<ScopedSeam<FileTransferCenter>>(transfers_);
        transfers_->setFileTransferConnectModeuid(1, "alice");

        // The servers: IM with the group script, two group servers, the file server.
        server_ = chattest::startAliceServer();
        script_ = std::make_unique<kvtest::GroupImScript>(*server_, std::string(kMe) + "/pip");
        script_->setToken(kToken);
        for (auto* slot : {&gs1_, &gs2_}) {
            kvtest::GroupServer::Options options;
            options.answers.token = kToken;
            *slot = std::make_unique<kvtest::GroupServer>(std::move(options));
            (*slot)->start();
        }
        model1_ = std::make_shared<kvtest::GroupServerModel>();
        model2_ = std::make_shared<kvtest::GroupServerModel>();
        gs1_->setScript(model1_->script());
        gs2_->setScript(model2_->script());
        files_ = std::make_unique<kvtest::FileServer>();
        trustServers();
        script_->setGroups(initialGroups());

        // A fresh manager, then the switch: the net center makes the group service for it.
        manager_ = GroupManager::makeProvisional();
        managerScope_ = std::make_unique<ScopedSeam<GroupManager>>(manager_);
        delegate_ = std::make_shared<RecordingGroupDelegate>();
        manager_->setDelegate(delegate_);
        notes_ = std::make_unique<GroupNotes>();
        if (!groupServiceOn()) {
            ASSERT_FALSE(center_->groupService());
            return;
        }
        config_->setgroupService(true);
        center_->initConfig(config_);
        ASSERT_TRUE(center_->groupService());

        logIn();
    }

    void TearDown() override
    {
        notes_.reset();
        if (manager_) manager_->setDelegate({});
        config_->setgroupService(false);
        center_->initConfig(config_);
        center_->reset();
        EXPECT_TRUE(netcentertest::drainGlobalQueue());
        dispatch::drainMain();
        if (transfers_) transfers_->reset();
        managerScope_.reset();
        manager_.reset();
        script_.reset();
        server_.reset();
        gs1_.reset();
        gs2_.reset();
        files_.reset();
        transfersScope_.reset();
        transfers_.reset();
        setLoginStateReader(previousLoginState_);
        parts_.TearDown();
        net::Reachability::setSource(nullptr);
        CEIMProcess::setTrustedCAFile({});
        NetCenterTest::TearDown();
    }

    // Whether the test runs with the group service switched on (and logs in during the set-up).
    virtual bool groupServiceOn() const { return true; }
    // The groups the IM server lists at the login.
    virtual std::vector<kvtest::ImGroup> initialGroups() const
    {
        return {{"g1", "Alpha", addr(*gs1_), "C1"}, {"g2", "Beta", addr(*gs2_), "C2"}};
    }
    // A group server's address as the IM server lists it: host, TCP port, no HTTP ports.
    static std::string addr(const kvtest::GroupServer& server)
    {
        return server.host() + ":" + std::to_string(server.port()) + ":0:0";
    }
    // The own company's resources the store holds at the login (the group resource and the
    // permission to invite partners' users by default; none: a first login, before the IM
    // server's company answer).
    virtual std::vector<std::pair<std::string, std::string>> storedCompanyResources() const
    {
        return {{"201", "1"}, {"202", "1"}};
    }
    // Rows the user database holds before the account is opened (none by default).
    virtual void storeGroups(CMobileDB&) {}

    // Logs alice in and waits until the manager has its token and has applied a group list (or
    // had it refused, with groups off).
    void logIn()
    {
        netcentertest::Recorder logins({kNCTcpLoginNotification});
        ASSERT_EQ(center_->openEIMServernetType(chattest::aliceLoginInfo(*server_), kConnectTypeTcp), 0);
        ASSERT_EQ(center_->startLoginEIMServer(false), 0);
        ASSERT_TRUE(logins.waitFor(kNCTcpLoginNotification));
        ASSERT_EQ(logins.named(kNCTcpLoginNotification).front().data->out_status(), kEventStatusDone);
        if (!groupServiceOn()) return;
        // The list is reported once applied, or refused at once while groups are off.
        ASSERT_TRUE(settled([&] { return manager_->token() == kToken && !delegate_->linesStartingWith("list ").empty(); }));
    }

    // Pumps the main queue and drains the global queue until `condition` holds.
    bool settled(const std::function<bool()>& condition, double seconds = kWait)
    {
        const bool held = enginetest::pumpUntil(
            [&] {
                (void)netcentertest::drainGlobalQueue();
                return condition();
            },
            seconds);
        (void)netcentertest::drainGlobalQueue();
        return held;
    }
    // Pumps the main queue (where the connections' sockets report) until the group server has
    // received a stanza that matches.
    static bool received(const kvtest::GroupServer& server, const kvtest::GroupServer::Predicate& predicate,
                         double seconds = kWait)
    {
        return enginetest::pumpUntil(
            [&] {
                for (const auto& s : server.stanzas()) {
                    if (predicate(s)) return true;
                }
                return false;
            },
            seconds);
    }
    // Waits until the queued work of the engine notifications has run.
    void drain()
    {
        EXPECT_TRUE(netcentertest::drainGlobalQueue());
        dispatch::drainMain();
        EXPECT_TRUE(netcentertest::drainGlobalQueue());
    }

    // The own company's resources as (id, value) pairs, in place of the present ones.
    void setCompanyResources(const std::vector<std::pair<std::string, std::string>>& resources)
    {
        std::vector<std::shared_ptr<CEIMCorpResourceInfo>> list;
        for (const auto& [id, value] : resources) {
            auto info = std::make_shared<CEIMCorpResourceInfo>();
            info->setResourceID(id);
            info->setValue(value);
            list.push_back(info);
        }
        parts_.store_->locCorp()->CorpResource()->setResourceList(list);
    }

    // The ids of the manager's list, in order.
    std::vector<std::string> listedIds()
    {
        std::vector<std::string> ids;
        manager_->fetchGroupList([&](CEIMList& groups) {
            if (const auto& array = groups.ElementList_Array()) {
                for (const auto& o : *array) {
                    if (auto g = std::dynamic_pointer_cast<CEIMKVGroup>(o)) ids.push_back(g->groupID());
                }
            }
        });
        return ids;
    }
    // The group's stored row (null when none).
    std::shared_ptr<CEIMKVGroup> storedGroup(const std::string& gid)
    {
        return parts_.db().MU_KVGroup_QueryWithGroupID(gid);
    }
    // An engine event as the net center posts it, delivered on this thread.
    static void post(const char* name, int status, int errorCode, std::shared_ptr<ns::Object> in,
                     std::shared_ptr<ns::Object> out)
    {
        auto data = std::make_shared<NetCenterData>();
        data->setOut_status(status);
        data->setOut_errorcode(errorCode);
        data->setIn_pParam(std::move(in));
        data->setOut_pParam(std::move(out));
        ns::NotificationCenter::defaultCenter().postNotificationName(name, data);
    }

    StoreParts parts_;
    std::shared_ptr<net::TestReachabilitySource> reachability_;
    LoginStateReader previousLoginState_;
    std::shared_ptr<FileTransferCenter> transfers_;
    std::unique_ptr<ScopedSeam<FileTransferCenter>> transfersScope_;
    std::unique_ptr<kvtest::ImServer> server_;
    std::unique_ptr<kvtest::GroupImScript> script_;
    std::unique_ptr<kvtest::GroupServer> gs1_;
    std::unique_ptr<kvtest::GroupServer> gs2_;
    std::shared_ptr<kvtest::GroupServerModel> model1_;
    std::shared_ptr<kvtest::GroupServerModel> model2_;
    std::unique_ptr<kvtest::FileServer> files_;
    std::shared_ptr<GroupManager> manager_;
    std::unique_ptr<ScopedSeam<GroupManager>> managerScope_;
    std::shared_ptr<RecordingGroupDelegate> delegate_;
    std::unique_ptr<GroupNotes> notes_;

private:
    // One CA file that trusts the IM server's and both group servers' test CAs (a new name
    // each time: the engine keeps what it read of a file it has seen).
    void trustServers()
    {
        static int bundles = 0;
        const auto bundle = bundleDir_.path() / ("ca-bundle-" + std::to_string(++bundles) + ".pem");
        {
            std::ofstream out(bundle);
            out << std::ifstream(server_->caFile()).rdbuf() << "\n"
                << std::ifstream(gs1_->caFile()).rdbuf() << "\n"
                << std::ifstream(gs2_->caFile()).rdbuf();
        }
        CEIMProcess::setTrustedCAFile(bundle.string());
    }
    kvtest::TempDir bundleDir_;
};

}  // namespace grouptest
