#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBKey.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/DBDriver/DBResultSet.h"
#include "DatabaseMan/T_MS_Records.h"
#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/KSError.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/DBTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/fakes/FakeNeighbours.h"

namespace storetest {

// The first column of the first row `sql` reads from the open user (or system) file of `db`;
// nullopt when it gives no row.
inline std::optional<std::string> firstValue(CMobileDB& db, const std::string& sql, DBFile file = DBFile::User)
{
    std::optional<std::string> out;
    (void)db.inDatabase(file, [&](DBWork& w) {
        DBResultSet rs = w.query(sql);
        if (rs.next()) out = rs.stringForColumnIndex(0);
    });
    return out;
}

// Lines "name arg ..." that the store's callbacks leave, from any thread, in order; the
// recorders below take the facade's place with one.
class LineLog {
public:
    void add(std::string line)
    {
        {
            std::lock_guard lock(logMutex_);
            lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(logMutex_);
        return lines_;
    }
    // How many lines are `line`.
    std::size_t count(const std::string& line) const
    {
        std::size_t n = 0;
        for (const auto& l : lines()) n += l == line;
        return n;
    }
    bool has(const std::string& line) const { return count(line) != 0; }
    // The lines that begin with `prefix`.
    std::vector<std::string> starting(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& l : lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    void clear()
    {
        std::lock_guard lock(logMutex_);
        lines_.clear();
    }
    // Waits (at most `seconds` of real time) until `times` lines begin with `prefix`.
    bool waitFor(const std::string& prefix, std::size_t times = 1, double seconds = 10.0)
    {
        std::unique_lock lock(logMutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            std::size_t n = 0;
            for (const auto& l : lines_) n += l.rfind(prefix, 0) == 0;
            return n >= times;
        });
    }

private:
    mutable std::mutex logMutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Takes the facade's place: records the store's callbacks as lines "name arg ...".
class RecordingDelegate : public CoreDataDelegate, public LineLog {
public:
    std::optional<KSError> lastError() const
    {
        std::lock_guard lock(mutex_);
        return lastError_;
    }
    KSLoginInfoList exported() const
    {
        std::lock_guard lock(mutex_);
        return exported_;
    }

    void coreDataError(const KSError& error) override
    {
        add("coreDataError " + std::to_string(error.code));
        std::lock_guard lock(mutex_);
        lastError_ = error;
    }
    void coreDatadeprecatediPadV100SystemDatabseFileAndExportLoginInfoHistroy(CoreData&, const KSLoginInfoList& list) override
    {
        add("exportLoginHistory " + std::to_string(list.size()));
        std::lock_guard lock(mutex_);
        exported_ = list;
    }
    void coreDatafinishInitializeServiceForLogin(CoreData&, const KSLoginInfoList&) override { add("finishInitializeServiceForLogin"); }
    void coreDatafinishInitializeServiceForAutoLoginloginInfo(CoreData&, const std::shared_ptr<CEIMList>&,
                                                              const std::shared_ptr<CEIMLoginInfo>&) override
    {
        add("finishInitializeServiceForAutoLogin");
    }
    void coreDatafinishLoadUserDataForSwitchAccount(CoreData&, const std::shared_ptr<CEIMLoginInfo>& info) override
    {
        add("finishLoadUserDataForSwitchAccount " + (info ? info->JID() : std::string("nil")));
    }
    void coreDatamessageStatusChanged(CoreData&, const std::shared_ptr<ns::Object>& changed) override
    {
        const auto row = std::dynamic_pointer_cast<CEIMRecentMsg>(changed);
        add("messageStatusChanged " + (row ? row->MsgRecordID() : std::string(changed ? "object" : "nil")));
    }
    void coreDatadidSendMessage(CoreData&, const std::shared_ptr<CEIMRecentMsg>& row) override
    {
        add("didSendMessage " + row->MsgRecordID());
    }
    void coreDatadidReceiveNewMessage(CoreData&, const std::shared_ptr<CEIMRecentMsg>& row) override
    {
        add("didReceiveNewMessage " + row->MsgRecordID());
    }
    void coreDatadidUpdateMessageListmsgListisAllLoaded(CoreData&, int kind, const KSRecentMsgArray& rows,
                                                        bool allLoaded) override
    {
        add("didUpdateMessageList " + std::to_string(kind) + " " + std::to_string(rows.size()) + " " +
            (allLoaded ? "YES" : "NO"));
    }
    void didUpdateContactsOnlineStatus() override { add("didUpdateContactsOnlineStatus"); }

private:
    mutable std::mutex mutex_;
    std::optional<KSError> lastError_;
    KSLoginInfoList exported_;
};

// The store over real encrypted files: a data root of its own, the built templates, the real
// database front and recent-message centre, a recording transfer centre, and a manual clock
// that drives the main queue's delayed work. `store_` is a fresh, started CoreData installed
// as the shared one for the test.
class StoreTest : public ::testing::Test {
public:
    void SetUp() override
    {
        previousRoot_ = ns::FileManager::defaultManager().dataRoot();
        ns::FileManager::defaultManager().setDataRoot(root_.path());
        ns::UserDefaults::resetStandardUserDefaults();
        Database::setTemplateDirectory(dbtest::templateDir());
        dispatch::setMainThread();
        clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
        clockScope_ = std::make_unique<dispatch::ScopedClock>(clock_);
        front_ = std::make_shared<Database>();
        frontScope_ = std::make_unique<ScopedSeam<Database>>(front_);
        recent_ = std::make_shared<RecentMsgCenter>();
        recentScope_ = std::make_unique<ScopedSeam<RecentMsgCenter>>(recent_);
        transfers_ = std::make_shared<kvfake::FakeFileTransferCenter>();
        transfersScope_ = std::make_unique<ScopedSeam<FileTransferCenter>>(transfers_);
        login_ = std::make_shared<Login>();
        store_ = newStore();
        storeScope_ = std::make_unique<ScopedSeam<CoreData>>(store_);
    }

    void TearDown() override
    {
        // The delayed work left runs while this test's objects are installed.
        advance(5.0);
        storeScope_.reset();
        // Work the store handed to the global queue holds it until that work returns, which can
        // be just after the test saw what the work reported.
        const auto releasedSoon = [](const auto& weak) { return kvtest::pumpUntil([&] { return weak.expired(); }, 10); };
        const std::weak_ptr<CoreData> store = store_;
        store_.reset();
        EXPECT_TRUE(releasedSoon(store)) << "the store outlives its test";
        const std::weak_ptr<Login> login = login_;
        login_.reset();
        EXPECT_TRUE(releasedSoon(login)) << "the login module outlives its test";
        transfersScope_.reset();
        recentScope_.reset();
        frontScope_.reset();
        front_.reset();
        clockScope_.reset();
        Database::setTemplateDirectory({});
        ns::UserDefaults::resetStandardUserDefaults();
        ns::FileManager::defaultManager().setDataRoot(previousRoot_);
    }

    // A started store of kind S telling `delegate`, with the test's login module.
    template <class S = CoreData>
    std::shared_ptr<S> newStore(CoreDataDelegate* delegate)
    {
        auto store = std::make_shared<S>();
        store->start();
        store->setDelegate(delegate);
        // A login module of the test's own: the shared one would stay observing the net
        // center after the test.
        store->setLoginModule(login_);
        return store;
    }
    std::shared_ptr<CoreData> newStore() { return newStore(&delegate_); }
    // A fresh store of kind S in place of the current one, installed as the shared one (the
    // files stay): a later start of the client, or a store with lookups of its own.
    template <class S = CoreData>
    std::shared_ptr<S> replaceStore(CoreDataDelegate* delegate)
    {
        storeScope_.reset();
        auto store = newStore<S>(delegate);
        store_ = store;
        storeScope_ = std::make_unique<ScopedSeam<CoreData>>(store_);
        return store;
    }
    void replaceStore() { (void)replaceStore(&delegate_); }

    // Opens the account `jid` as a previous run left it: its user database holding `company`
    // as the own company (and what `fill` adds), then loaded by the store.
    void openStoredAccount(const std::string& jid, const std::shared_ptr<CEIMLocCompany>& company,
                           const std::function<void(CMobileDB&)>& fill = {})
    {
        storeAccount(jid, [&](CMobileDB& db) {
            ASSERT_TRUE(db.MU_Company_InitializeData(company));
            if (fill) fill(db);
        });
        store_->loadDataFromDatabaseForiPadWithJID(jid);
        ASSERT_TRUE(store_->curContact());
        ASSERT_EQ(store_->curContact()->JID(), jid);
    }

    // Moves the manual clock and runs the main-queue work that became due.
    void advance(double seconds)
    {
        clock_->advance(seconds);
        dispatch::drainMain();
    }

    CMobileDB& db() { return front_->database(); }

    // The first column of the first row of a statement on the open user (or system) file.
    std::optional<std::string> scalar(const std::string& sql, DBFile file = DBFile::User)
    {
        return firstValue(db(), sql, file);
    }

    static std::filesystem::path userDBPath(const std::string& jid) { return KSMsgRecordsDirectory(jid) / (jid + ".db"); }
    static std::filesystem::path systemDBPath() { return KSApplicationDirectory(true) / "KovaltSys.db"; }

    // Makes the user database of `jid` from the template and lets `fill` write into it through
    // a database object of its own, then closes it: the state a previous run left.
    void storeAccount(const std::string& jid, const std::function<void(CMobileDB&)>& fill)
    {
        initStoredFile(userDBPath(jid), "KovaltUser.db");
        CMobileDB other;
        ASSERT_TRUE(other.MU_OpenDBwithKey(userDBPath(jid), DBKey::databaseKey()));
        if (fill) fill(other);
        other.MU_CloseDB();
    }
    void storeSystem(const std::function<void(CMobileDB&)>& fill)
    {
        initStoredFile(systemDBPath(), "KovaltSys.db");
        CMobileDB other;
        ASSERT_TRUE(other.MS_OpenDBwithKey(systemDBPath(), DBKey::databaseKey()));
        if (fill) fill(other);
        other.MS_CloseDB();
    }

    static void initStoredFile(const std::filesystem::path& path, const char* templateName)
    {
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::remove(path);
        std::filesystem::copy_file(dbtest::templateDir() / templateName, path);
    }

    static void setMUConfig(CMobileDB& db, std::int32_t id, const std::string& value)
    {
        T_MU_Config row;
        row.configID = id;
        row.configValue = value;
        ASSERT_TRUE(db.MU_Config_InsertData(row));
    }
    static void setMSConfig(CMobileDB& db, std::int32_t id, const std::string& value)
    {
        T_MS_Config row;
        row.configid = id;
        row.strval = value;
        ASSERT_TRUE(db.MS_Config_UpdateData(row));
    }

    static std::shared_ptr<CEIMLoginInfo> loginRecord(const std::string& jid, const std::string& loginName)
    {
        auto info = std::make_shared<CEIMLoginInfo>();
        info->setJID(jid);
        info->setLoginName(loginName);
        info->setAccount(loginName + "@code");
        info->setName("Name of " + loginName);
        info->setResource("pip");
        return info;
    }

    // A small own company: departments given as (id, parent id or "" at the top), one contact
    // per department (ObjID "u-" + department id) with the title "t1", and the user `me`.
    static std::shared_ptr<CEIMLocCompany> smallCompany(const std::string& cid,
                                                        const std::vector<std::pair<std::string, std::string>>& depts,
                                                        const std::string& me)
    {
        auto company = std::make_shared<CEIMLocCompany>();
        company->setObjID(cid);
        company->setName("Company " + cid);
        company->setOrgVersion("7");
        auto title = std::make_shared<CEIMLocTitle>();
        title->setObjID("t1");
        title->setName("Engineer");
        title->setCompany(company);
        company->TitleList()->appendaKey(title, "t1");
        int order = 0;
        for (const auto& [id, parentId] : depts) {
            auto dept = std::make_shared<CEIMLocDept>();
            dept->setObjID(id);
            dept->setName("Dept " + id);
            dept->setFOrder(++order);
            dept->setCompany(company);
            dept->setParentDeptID(parentId);
            company->AllDeptList()->appendaKey(dept, id);
            if (parentId.empty()) company->HeadDeptList()->appendaKey(dept, id);
        }
        for (const auto& [id, parentId] : depts) {
            auto dept = company->AllDeptList()->searchAs<CEIMDept>(id);
            if (auto parent = company->AllDeptList()->searchAs<CEIMDept>(parentId)) {
                dept->setParentDept(parent);
                parent->ChildDeptList()->appendaKey(dept, id);
            }
            addContact(company, "u-" + id, dept, title);
        }
        addContact(company, me, company->AllDeptList()->objectAtIndexAs<CEIMDept>(0), title);
        return company;
    }
    static void addContact(const std::shared_ptr<CEIMLocCompany>& company, const std::string& uid,
                           const std::shared_ptr<CEIMDept>& dept, const std::shared_ptr<CEIMTitle>& title)
    {
        auto c = std::make_shared<CEIMLocContact>();
        c->setObjID(uid);
        c->setName("Person " + uid);
        c->setJID(uid + "@" + company->ObjID());
        c->setAccount(uid + "@code");
        c->setCompany(company);
        c->setDept(dept);
        c->setTitle(title);
        // The company may be the store's already: its lists change under its lock.
        ns::synchronized(*company, [&] {
            if (dept) {
                dept->ContactList()->appendaKey(c, uid);
                dept->setContactCount(dept->ContactList()->count());
            }
            title->ContactList()->appendaKey(c, uid);
            company->ContactList()->appendaKey(c, uid);
        });
    }

    // Runs `fn` holding the lock of the store's own company and returns what it returns. Once
    // the store holds a company, every list of its directory (those of its departments and
    // titles too) is read and changed only under the company's lock: the Debug build stops a
    // test that does otherwise. Keep `fn` to those reads and writes: the store's threads take
    // the lock too, so waiting for them inside it deadlocks, and the store's calls may take
    // the partner or group locks, which come before a company's.
    template <class Fn>
    decltype(auto) inOwnCompany(Fn&& fn)
    {
        const auto company = store_->locCorp();
        return ns::synchronized(*company, std::forward<Fn>(fn));
    }

    kvtest::TempDir root_;
    std::filesystem::path previousRoot_;
    RecordingDelegate delegate_;
    std::shared_ptr<dispatch::ManualClock> clock_;
    std::unique_ptr<dispatch::ScopedClock> clockScope_;
    std::shared_ptr<Database> front_;
    std::unique_ptr<ScopedSeam<Database>> frontScope_;
    std::shared_ptr<RecentMsgCenter> recent_;
    std::unique_ptr<ScopedSeam<RecentMsgCenter>> recentScope_;
    std::shared_ptr<kvfake::FakeFileTransferCenter> transfers_;
    std::unique_ptr<ScopedSeam<FileTransferCenter>> transfersScope_;
    std::shared_ptr<Login> login_;
    std::shared_ptr<CoreData> store_;
    std::unique_ptr<ScopedSeam<CoreData>> storeScope_;
};

// The store's environment of StoreTest as a part of another fixture, set up and torn down by
// hand.
struct StoreParts : StoreTest {
    void TestBody() override {}
};

}  // namespace storetest
