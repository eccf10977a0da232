#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMvCard.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"

namespace dirtest {

// Records, besides what the store's recording delegate hears, the directory, card and change
// callbacks as lines "name arg ...".
class DirectoryEvents : public storetest::RecordingDelegate {
public:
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
};

// The store with the directory lookup its handlers need: a JID names a contact of the own
// company or of a listed partner company; nothing is created.
class DirectoryStore : public CoreData {
public:
    std::shared_ptr<CEIMContact> contactnamecreateNewIfNotExist(const std::string& jid, const std::optional<std::string>&,
                                                                 bool) override
    {
        const auto at = jid.find('@');
        if (at == std::string::npos) return nullptr;
        const std::string uid = jid.substr(0, at);
        const std::string cid = jid.substr(at + 1);
        if (const auto own = locCorp(); own && own->ObjID() == cid) return own->ContactList()->searchAs<CEIMContact>(uid);
        std::shared_ptr<CEIMContact> found;
        fetchUnCorp([&](KSUnCorp& partners) {
            for (const auto& company : partners.unCorpList()) {
                if (company->ObjID() == cid) found = company->ContactList()->searchAs<CEIMContact>(uid);
            }
        });
        return found;
    }
};

// An open account "alice@c1" of the company c1 (departments d1 and d2 under it, a colleague
// "u-<dept>" in each, alice in d1) over real files, with the store above in place.
class DirectoryTest : public storetest::StoreTest {
public:
    static constexpr const char* kAlice = "alice@c1";

    void SetUp() override
    {
        StoreTest::SetUp();
        storeScope_.reset();
        auto store = std::make_shared<DirectoryStore>();
        store->start();
        store->setDelegate(&events_);
        store->setLoginModule(login_);
        store_ = store;
        storeScope_ = std::make_unique<ScopedSeam<CoreData>>(store_);
        storeAccount(kAlice, [&](CMobileDB& db) {
            const auto stored = smallCompany("c1", {{"d1", ""}, {"d2", ""}}, "alice");
            ASSERT_TRUE(db.MU_Company_InitializeData(stored));
            setMUConfig(db, 2, "7");
            if (fillAccount_) fillAccount_(db, stored);
        });
        store_->loadDataFromDatabaseForiPadWithJID(kAlice);
        markCommands();
    }

    // Hands an engine answer to this store's handler of the notification `name`, as the net
    // center's notification would: the request's argument, the status and the result record.
    // Only this store hears it; stores and facades that earlier tests left observing the
    // default centre do not.
    void post(const std::string& name, int status, std::shared_ptr<ns::Object> result,
              std::shared_ptr<ns::Object> request = nullptr)
    {
        using Handler = void (CoreData::*)(const ns::Notification&);
        static const std::map<std::string, Handler> kHandlers = {
            {kNCVCardLocDidReceivedNotification, &CoreData::processVCard},
            {kNCVCardUnDidReceivedNotification, &CoreData::processUnVCard},
            {kNCLocCorpInfoNotification, &CoreData::processCompanyInfo},
            {kNCUnCorpInfoNotification, &CoreData::processUnCompanyInf},
            {kNCVCardUpdateNotification, &CoreData::processUpdateVCardPhoto},
            {kNCVCardDeleteNotification, &CoreData::processDeleteVCardPhoto},
            {kNCSyncMsgNotification, &CoreData::processSYNCMessageFromServer},
            {"NCUdefVersionDidReceivedNotification", &CoreData::processUdefVersion},
            {"NCUdefListDidReceivedNotification", &CoreData::processUdefList},
            {"NCUdefUserDidReceivedNotification", &CoreData::processUdefContacts},
        };
        auto data = std::make_shared<NetCenterData>();
        data->setOut_status(status);
        data->setIn_pParam(std::move(request));
        data->setOut_pParam(std::move(result));
        const auto handler = kHandlers.find(name);
        ASSERT_NE(handler, kHandlers.end()) << name;
        ((*store_).*(handler->second))(ns::Notification{name, data, {}});
    }

    // Forgets the commands given so far: commands() lists only those that come later.
    void markCommands()
    {
        NetCenter::sharedNetCenter()->fetchCMDList([&](const auto& list) { mark_ = list.empty() ? nullptr : list.back(); });
    }
    // The commands of class C the net center was given since the mark.
    template <class C>
    std::vector<std::shared_ptr<C>> commands()
    {
        std::vector<std::shared_ptr<C>> found;
        NetCenter::sharedNetCenter()->fetchCMDList([&](const auto& list) {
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

    std::shared_ptr<CEIMLocCompany> company() { return store_->locCorp(); }
    std::shared_ptr<CEIMContact> colleague(const std::string& uid)
    {
        return company()->ContactList()->searchAs<CEIMContact>(uid);
    }

    DirectoryEvents events_;
    // Set by a derived fixture's constructor to store more in the account before it opens.
    std::function<void(CMobileDB&, const std::shared_ptr<CEIMLocCompany>&)> fillAccount_;
    std::shared_ptr<NetCommand> mark_;
};

}  // namespace dirtest
