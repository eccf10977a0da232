#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMvCard.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"

namespace storetest {

// The account the loopback server logs in, and its company.
inline constexpr const char* kMe = "alice@company1";
inline constexpr const char* kMyCompany = "company1";

// The store's delegate: the offline store tests' recorder (RecordingDelegate) with the version, partner and presence callbacks
// kept apart, and the directory, card, change and step callbacks as lines "name arg ...".
class OnlineDelegate : public RecordingDelegate {
public:
    struct Version {
        int code = 0;
        std::shared_ptr<KSAppVersionInfo> info;
    };
    std::vector<Version> versions() const
    {
        std::lock_guard lock(mutex_);
        return versions_;
    }
    std::vector<std::string> partnerLines() const
    {
        std::lock_guard lock(mutex_);
        return partnerLines_;
    }
    int onlineNotices() const
    {
        std::lock_guard lock(mutex_);
        return onlineNotices_;
    }
    void clearPartnerLines()
    {
        std::lock_guard lock(mutex_);
        partnerLines_.clear();
    }

    void coreDatacodeappVerInfo(CoreData&, int code, const std::shared_ptr<KSAppVersionInfo>& info) override
    {
        std::lock_guard lock(mutex_);
        versions_.push_back({code, info});
    }
    // Counted, not written as a line: presence notices come whenever the directory changes.
    void didUpdateContactsOnlineStatus() override
    {
        std::lock_guard lock(mutex_);
        ++onlineNotices_;
    }
    void coreDatafinishDownloadUnCorpDataunCorp(CoreData&, int code, const std::shared_ptr<KSUnCorp>&) override
    {
        partner("finishDownloadUnCorpData " + std::to_string(code));
    }
    void coreDatabeginLoadUnCorpData(CoreData&, const std::shared_ptr<CEIMunCompany>& company) override
    {
        partner("beginLoadUnCorpData " + company->ObjID());
    }
    void coreDatafinishDownloadUnCorpContactunCompany(CoreData&, int code,
                                                      const std::shared_ptr<CEIMunCompany>& company) override
    {
        partner("finishDownloadUnCorpContact " + std::to_string(code) + " " + (company ? company->ObjID() : "nil"));
    }
    void didReceiveUnCorpVersionChangeMessage() override { partner("didReceiveUnCorpVersionChangeMessage"); }

    void coreDatafinishDownloadUdefGroupDataudefGroup(CoreData&, int code, const std::shared_ptr<KSUdefGroup>&) override
    {
        add("finishDownloadUdefGroupData " + std::to_string(code));
    }
    void coreDatafinishDownloadUdefGroupContactsgroup(CoreData&, int code, const std::shared_ptr<CEIMGroup>& g) override
    {
        add("finishDownloadUdefGroupContacts " + std::to_string(code) + " " + (g ? g->ObjID() : "nil"));
    }
    void coreDatabeginLoadUdefGroupData(CoreData&, const std::shared_ptr<CEIMGroup>& g) override
    {
        add("beginLoadUdefGroupData " + g->ObjID());
    }
    void didUpdateUdefGroupList() override { add("didUpdateUdefGroupList"); }
    void coreDatafinishLoadVCardcode(CoreData&, const std::shared_ptr<CEIMvCard>& card, int code) override
    {
        add("finishLoadVCard " + (card ? card->JID() : std::string("nil")) + " " + std::to_string(code));
    }
    void coreDatafinishLoadCompanyInfocode(CoreData&, const std::shared_ptr<CEIMLocCompany>& c, int code) override
    {
        add("finishLoadCompanyInfo " + (c ? c->Name() : std::string("nil")) + " " + std::to_string(code));
    }
    void coreDatafinishLoadUnCompanyInfocode(CoreData&, const std::shared_ptr<CEIMunCompany>& c, int code) override
    {
        add("finishLoadUnCompanyInfo " + (c ? c->Name() : std::string("nil")) + " " + std::to_string(code));
    }
    void coreDatafinishUpdateMyPhotophotoPath(CoreData&, bool ok, const std::optional<std::string>& photo) override
    {
        add(std::string("finishUpdateMyPhoto ") + (ok ? "YES " : "NO ") + photo.value_or("nil"));
    }
    void coreDatafinishDeleteMyPhotophotoPath(CoreData&, bool ok, const std::optional<std::string>& photo) override
    {
        add(std::string("finishDeleteMyPhoto ") + (ok ? "YES " : "NO ") + photo.value_or("nil"));
    }
    void coreDataupdateUnreadMailCount(CoreData&, int count) override { add("updateUnreadMailCount " + std::to_string(count)); }
    void didReceiveOrgVersionChangeMessage() override { add("didReceiveOrgVersionChangeMessage"); }
    void didReceiveOrgChangeMessageobject(int kind, const std::shared_ptr<CEIMObject>& object) override
    {
        add("didReceiveOrgChangeMessage " + std::to_string(kind) + " " + (object ? object->ObjID() : "nil"));
    }
    void coreDatastepisFinish(CoreData&, int step, bool finished) override
    {
        add("step " + std::to_string(step) + (finished ? " YES" : " NO"));
    }

private:
    void partner(std::string line)
    {
        std::lock_guard lock(mutex_);
        partnerLines_.push_back(std::move(line));
    }
    mutable std::mutex mutex_;
    std::vector<Version> versions_;
    std::vector<std::string> partnerLines_;
    int onlineNotices_ = 0;
};

// The store over real files (the offline store fixture, StoreTest, set up inside this one) with the shared net
// center logged in as alice@company1 on the loopback IM server: the store's requests reach
// the server, and the server's answers and pushes come back to the store as engine events.
class OnlineStoreTest : public netcentertest::LoggedInNetCenterTest {
protected:
    // The offline store fixture as a member of this one.
    struct StoreParts : StoreTest {
        void TestBody() override {}
    };

    void SetUp() override
    {
        LoggedInNetCenterTest::SetUp();
        if (HasFatalFailure()) return;
        parts_.SetUp();
        useStore(std::make_shared<CoreData>());
        heard_ = std::make_unique<netcentertest::Recorder>();
    }
    // Makes `store` the test's store in place of the one in use, which goes first (handing back
    // the shared modules it took) so that the new one keeps them.
    void useStore(std::shared_ptr<CoreData> store)
    {
        parts_.storeScope_.reset();
        parts_.store_.reset();
        store_ = std::move(store);
        store_->start();
        store_->setDelegate(&delegate_);
        store_->setLoginModule(parts_.login_);
        parts_.store_ = store_;
        parts_.storeScope_ = std::make_unique<ScopedSeam<CoreData>>(store_);
    }
    void TearDown() override
    {
        if (server_) server_->setScript({});  // a test's script may read this test's files
        if (store_) {
            EXPECT_TRUE(netcentertest::drainGlobalQueue());
            heard_.reset();
            store_->setDelegate(nullptr);
            store_.reset();
            parts_.TearDown();
        }
        LoggedInNetCenterTest::TearDown();
    }

    std::shared_ptr<CEIMLocCompany> company() { return store_->locCorp(); }
    // Runs `fn` holding the own company's lock and returns what it returns, for the reads and
    // writes of its published lists (see StoreTest::inOwnCompany): never around a wait.
    template <class Fn>
    decltype(auto) inOwnCompany(Fn&& fn)
    {
        return parts_.inOwnCompany(std::forward<Fn>(fn));
    }
    // Opens the account alice@company1 with a stored own company of organisation version "7":
    // departments d1 and d2, one colleague in each ("u-d1", "u-d2"), and alice in d1. `fill`
    // stores more in the account before it opens.
    void openAccount(const std::function<void(CMobileDB&, const std::shared_ptr<CEIMLocCompany>&)>& fill = {})
    {
        parts_.storeAccount(kMe, [&](CMobileDB& db) {
            const auto stored = StoreTest::smallCompany(kMyCompany, {{"d1", ""}, {"d2", ""}}, "alice");
            ASSERT_TRUE(db.MU_Company_InitializeData(stored));
            StoreTest::setMUConfig(db, 2, "7");
            if (fill) fill(db, stored);
        });
        store_->loadDataFromDatabaseForiPadWithJID(kMe);
        ASSERT_TRUE(store_->locCorp());
        ASSERT_EQ(inOwnCompany([&] { return company()->ContactList()->count(); }), 3);
    }
    std::shared_ptr<CEIMContact> colleague(const std::string& uid)
    {
        return inOwnCompany([&] { return company()->ContactList()->searchAs<CEIMContact>(uid); });
    }
    // The own company's department `id` at any depth, or null.
    std::shared_ptr<CEIMDept> department(const std::string& id)
    {
        return inOwnCompany([&] { return company()->searchDept(id); });
    }

    // From now on the server answers the first rule whose marker an element contains with the
    // rule's text ("{id}" the element's id; "" answers nothing), from the element's `to`.
    void answer(std::vector<std::pair<std::string, std::string>> rules)
    {
        server_->setScript([rules = std::move(rules)](const kvtest::ImStanza& s) {
            kvtest::ImServer::Reply reply;
            for (const auto& [marker, text] : rules) {
                if (!s.contains(marker)) continue;
                reply.action = kvtest::ImServer::Reply::Action::Answer;
                reply.text = chattest::withId(text, s.attribute("id"));
                // An answer comes from the address the request went to, as a server relays it.
                const std::string to = s.attribute("to");
                if (!to.empty() && reply.text.rfind("<iq ", 0) == 0 &&
                    reply.text.find(" from=") == std::string::npos)
                    reply.text.insert(3, " from='" + to + "'");
                break;
            }
            return reply;
        });
    }
    // Waits until the notification `name` was heard `count` times in all and handled.
    bool handled(const std::string& name, std::size_t count = 1)
    {
        return heard_->waitFor(name, count) && netcentertest::drainGlobalQueue();
    }
    // Waits until one more notification `name` than now was heard and handled, after `act`.
    template <class Act>
    bool handledAfter(const std::string& name, Act&& act)
    {
        const std::size_t before = heard_->named(name).size();
        act();
        return handled(name, before + 1);
    }
    // The server pushes a sync note holding `note` and the store handles it.
    bool pushSync(const std::string& note)
    {
        return handledAfter(kNCSyncMsgNotification, [&] {
            EXPECT_TRUE(server_->push("<iq type='set' from='es' to='alice@company1/pip' id='sync" +
                                      std::to_string(++pushes_) + "'><query xmlns='tavor:sync'>" + note +
                                      "</query></iq>"));
        });
    }
    // The elements the client sent that contain `marker`.
    std::vector<kvtest::ImStanza> sent(const std::string& marker) const
    {
        std::vector<kvtest::ImStanza> out;
        for (const auto& s : server_->stanzas()) {
            if (s.contains(marker)) out.push_back(s);
        }
        return out;
    }
    // An engine event as the net center posts it, delivered on this thread. For events the
    // loopback server cannot cause: answers the net center never posts, or records the engine
    // would refuse to build.
    void post(const char* name, int status, std::shared_ptr<ns::Object> in, std::shared_ptr<ns::Object> out)
    {
        auto data = std::make_shared<NetCenterData>();
        data->setOut_status(status);
        data->setIn_pParam(std::move(in));
        data->setOut_pParam(std::move(out));
        ns::NotificationCenter::defaultCenter().postNotificationName(name, data);
    }
    // Forgets the commands given so far: commands() lists only those that come later.
    void markCommands()
    {
        center_->fetchCMDList([&](const auto& list) { mark_ = list.empty() ? nullptr : list.back(); });
    }
    // The commands of class C the net center was given since the mark.
    template <class C>
    std::vector<std::shared_ptr<C>> commands()
    {
        std::vector<std::shared_ptr<C>> found;
        center_->fetchCMDList([&](const auto& list) {
            auto from = list.begin();
            if (mark_) {
                const auto at = std::find(list.begin(), list.end(), mark_);
                if (at != list.end()) from = at + 1;
            }
            for (; from != list.end(); ++from)
                if (auto c = std::dynamic_pointer_cast<C>(*from)) found.push_back(c);
        });
        return found;
    }
    void advance(double seconds) { parts_.advance(seconds); }
    std::optional<std::string> scalar(const std::string& sql) { return parts_.scalar(sql); }

    StoreParts parts_;
    OnlineDelegate delegate_;
    std::shared_ptr<CoreData> store_;
    std::unique_ptr<netcentertest::Recorder> heard_;
    std::shared_ptr<NetCommand> mark_;
    int pushes_ = 0;
};

}  // namespace storetest
