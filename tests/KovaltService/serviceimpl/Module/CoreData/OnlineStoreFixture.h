#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMunCompany.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"

namespace storetest {

// The account the loopback server logs in, and its company.
inline constexpr const char* kMe = "alice@company1";
inline constexpr const char* kMyCompany = "company1";

// The store's JID lookup as far as these tests need it (the own company's and the partner
// companies' contacts): asked only when the store's own lookup answers nothing.
class DirectoryStore : public CoreData {
public:
    std::shared_ptr<CEIMContact> contactnamecreateNewIfNotExist(const std::string& jid,
                                                                 const std::optional<std::string>& name,
                                                                 bool create) override
    {
        if (auto found = CoreData::contactnamecreateNewIfNotExist(jid, name, create)) return found;
        const auto at = jid.find('@');
        if (at == std::string::npos) return nullptr;
        const std::string uid = jid.substr(0, at);
        const std::string cid = jid.substr(at + 1);
        if (auto own = locCorp(); own && own->ObjID() == cid) return own->ContactList()->searchAs<CEIMContact>(uid);
        if (auto partner = unCompany(cid)) return partner->ContactList()->searchAs<CEIMContact>(uid);
        return nullptr;
    }
};

// The store's delegate: the part-1 recorder with the version, partner and presence callbacks.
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

// The store over real files (the part-1 fixture, set up inside this one) with the shared net
// center logged in as alice@company1 on the loopback IM server: the store's requests reach
// the server, and the server's answers come back to the store as engine events.
class OnlineStoreTest : public netcentertest::LoggedInNetCenterTest {
protected:
    // The part-1 fixture as a part of this one.
    struct StoreParts : StoreTest {
        void TestBody() override {}
    };

    void SetUp() override
    {
        LoggedInNetCenterTest::SetUp();
        if (HasFatalFailure()) return;
        parts_.SetUp();
        parts_.storeScope_.reset();
        store_ = std::make_shared<DirectoryStore>();
        store_->start();
        store_->setDelegate(&delegate_);
        store_->setLoginModule(parts_.login_);
        parts_.store_ = store_;
        parts_.storeScope_ = std::make_unique<ScopedSeam<CoreData>>(store_);
        heard_ = std::make_unique<netcentertest::Recorder>();
    }
    void TearDown() override
    {
        if (store_) {
            EXPECT_TRUE(netcentertest::drainGlobalQueue());
            heard_.reset();
            store_->setDelegate(nullptr);
            store_.reset();
            parts_.TearDown();
        }
        LoggedInNetCenterTest::TearDown();
    }

    // Opens the account alice@company1 with a stored own company: departments d1 and d2, one
    // colleague in each ("u-d1", "u-d2"), and alice.
    void openAccount()
    {
        parts_.storeAccount(kMe, [](CMobileDB& db) {
            ASSERT_TRUE(db.MU_Company_InitializeData(StoreTest::smallCompany(kMyCompany, {{"d1", ""}, {"d2", ""}}, "alice")));
        });
        store_->loadDataFromDatabaseForiPadWithJID(kMe);
        ASSERT_TRUE(store_->locCorp());
        ASSERT_EQ(store_->locCorp()->ContactList()->count(), 3);
    }
    std::shared_ptr<CEIMContact> colleague(const std::string& uid)
    {
        return store_->locCorp()->ContactList()->searchAs<CEIMContact>(uid);
    }

    // From now on the server answers the first rule whose marker an element contains with the
    // rule's text ("{id}" the element's id; "" answers nothing).
    void answer(std::vector<std::pair<std::string, std::string>> rules)
    {
        server_->setScript([rules = std::move(rules)](const kvtest::ImStanza& s) {
            kvtest::ImServer::Reply reply;
            for (const auto& [marker, text] : rules) {
                if (!s.contains(marker)) continue;
                reply.action = kvtest::ImServer::Reply::Action::Answer;
                reply.text = chattest::withId(text, s.attribute("id"));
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
    // The elements the client sent that contain `marker`.
    std::vector<kvtest::ImStanza> sent(const std::string& marker) const
    {
        std::vector<kvtest::ImStanza> out;
        for (const auto& s : server_->stanzas()) {
            if (s.contains(marker)) out.push_back(s);
        }
        return out;
    }
    // An engine event as the net center posts it, delivered on this thread.
    void post(const char* name, int status, std::shared_ptr<ns::Object> in, std::shared_ptr<ns::Object> out)
    {
        auto data = std::make_shared<NetCenterData>();
        data->setOut_status(status);
        data->setIn_pParam(std::move(in));
        data->setOut_pParam(std::move(out));
        ns::NotificationCenter::defaultCenter().postNotificationName(name, data);
    }
    void advance(double seconds) { parts_.advance(seconds); }

    StoreParts parts_;
    OnlineDelegate delegate_;
    std::shared_ptr<DirectoryStore> store_;
    std::unique_ptr<netcentertest::Recorder> heard_;
};

}  // namespace storetest
