#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KovaltService/KSError.h"
#include "KovaltService/KovaltServiceFileTransferDelegate.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "KovaltService/serviceimpl/Module/Message/Message.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TestSupport.h"
#include "tests/KovaltService/serviceimpl/Module/Login/LoginFixture.h"

namespace facadetest {

// The application as the facade's two delegates: records each callback as a line of text with
// the clock's time ("step 2 YES", "phase 1 NO", "failure 14", "error KovaltServiceErrorDomain
// -998 disk is full", "logout"), and answers whether a chat is on screen from `onScreen`.
class AppRecorder : public KovaltServiceDelegate, public KovaltServiceFileTransferDelegate {
public:
    struct Line {
        std::string text;
        double time;
    };

    void kovaltServiceloginProcessisFinish(KovaltService&, int step, bool finished) override
    {
        add(fmt::format("step {} {}", step, yes(finished)));
    }
    void kovaltServiceloginProcess2isFinish(KovaltService&, int phase, bool finished) override
    {
        add(fmt::format("phase {} {}", phase, yes(finished)));
    }
    void kovaltServicedisconnect(KovaltService&, bool reconnecting) override
    {
        add(fmt::format("disconnect {}", yes(reconnecting)));
    }
    void kovaltServiceloginFailureerror(KovaltService&, int result, const std::shared_ptr<ns::Object>&) override
    {
        add(fmt::format("failure {}", result));
    }
    void kovaltServicestopService(KovaltService&, int reason) override { add(fmt::format("stop {}", reason)); }
    void kovaltServicefinishInitializeServiceWithLoginDataList(KovaltService&, const KSLoginInfoList& list) override
    {
        add(fmt::format("show login {}", list.size()));
    }
    void kovaltServicefinishInitializeServiceWithRecentMsgListloginInfo(KovaltService&,
                                                                       const std::shared_ptr<CEIMList>&,
                                                                       const std::shared_ptr<CEIMLoginInfo>&) override
    {
        add("show home");
    }
    void kovaltServicefinishLoadCompanyDatacompany(KovaltService&, int code,
                                                   const std::shared_ptr<CEIMLocCompany>& company) override
    {
        add(fmt::format("company {} {}", code, kvfake::describe(company)));
    }
    void kovaltServicefinishLoadUdefGroupDataudefGroup(KovaltService&, int code,
                                                       const std::shared_ptr<KSUdefGroup>& groups) override
    {
        add(fmt::format("groups {} {}", code, kvfake::describe(groups)));
    }
    void kovaltServicefinishLoadUnCorpDataunCorp(KovaltService&, int code,
                                                 const std::shared_ptr<KSUnCorp>& partners) override
    {
        add(fmt::format("partners {} {}", code, kvfake::describe(partners)));
    }
    bool kovaltServiceisCurrentSUCView(KovaltService&, const std::string& peer) override
    {
        add("on screen? " + peer);
        return onScreen.load();
    }
    void kovaltServicedidReceiveSUCMsg(KovaltService&, const std::shared_ptr<CEIMSUCMsg>& msg) override
    {
        add(fmt::format("received {} {}", msg ? msg->FromJID() : "nil", msg ? msg->Msg() : ""));
    }
    void kovaltServicedidReceiveNewMessage(KovaltService&, const std::shared_ptr<CEIMRecentMsg>& recent) override
    {
        add(fmt::format("new message {}", recent ? recent->MsgRecordID() : "nil"));
    }
    void kovaltServiceextMsgsentStatus(KovaltService&, std::int64_t recordId, bool sent) override
    {
        add(fmt::format("broadcast {} sent {}", recordId, yes(sent)));
    }
    void kovaltServicecodeappVerInfo(KovaltService&, int code, const std::shared_ptr<KSAppVersionInfo>&) override
    {
        add(fmt::format("version {}", code));
    }
    void didLogout() override { add("logout"); }
    void kovaltServiceserviceError(KovaltService&, const KSError& error) override
    {
        add(fmt::format("error {} {} {}", error.domain, error.code, error.description));
    }
    void kovaltServiceprogressForFTTask(KovaltService&, const std::shared_ptr<CEIMFTTask>& task) override
    {
        add(fmt::format("progress {} {}", task->TaskID(), task->TransOffset()));
    }
    void kovaltServiceresultForFTTaskresultCode(KovaltService&, const std::shared_ptr<CEIMFTTask>& task,
                                                int code) override
    {
        add(fmt::format("transfer {} {}", task->TaskID(), code));
    }

    std::vector<Line> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Line& l : lines()) out.push_back(l.text);
        return out;
    }
    std::size_t count(const std::string& text) const
    {
        std::size_t n = 0;
        for (const Line& l : lines()) n += l.text == text ? 1 : 0;
        return n;
    }
    // Pumps the main queue until `text` was heard `times` times.
    bool waitFor(const std::string& text, std::size_t times = 1, double seconds = logintest::kWait) const
    {
        return enginetest::pumpUntil([&] { return count(text) >= times; }, seconds);
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

    std::atomic<bool> onScreen{false};

private:
    static const char* yes(bool b) { return b ? "YES" : "NO"; }
    void add(std::string text)
    {
        const double now = dispatch::clock()->now();
        std::lock_guard lock(mutex_);
        lines_.push_back({std::move(text), now});
    }

    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// A facade of its own over a fresh login module and the shared net center, with everything the
// login fixture provides (the loopback IM, HTTPS and control servers, the reachability test
// source, a real system and user database behind the database front, the transfer-centre
// stand-in), the stand-ins of the data store, the recent-conversation centre and the group
// editor, and the recording application as both delegates. The IM and message modules observe
// the net center only in the tests that ask for them (withModules).
class FacadeTest : public logintest::LoginTest {
public:
    // (Public: the case tables' scripts reach the fixture through a reference to it.)
    void SetUp() override
    {
        // The facade's login keeps the account in the keychain and makes the account folders:
        // in a data root of this test's own.
        previousRoot_ = ns::FileManager::defaultManager().dataRoot();
        ns::FileManager::defaultManager().setDataRoot(root_.path());
        LoginTest::SetUp();
        if (HasFatalFailure()) return;
        installNeighbours();
        if (HasFatalFailure()) return;
        app_.clear();
        app_.onScreen = false;
        makeFacade(false);
    }
    void TearDown() override
    {
        if (im_) im_->removeObservers();
        if (message_) message_->removeObservers();
        im_.reset();
        message_.reset();
        EXPECT_TRUE(netcentertest::drainGlobalQueue());
        login_->reset();
        service_.reset();
        groupsSeam_.reset();
        recentSeam_.reset();
        storeSeam_.reset();
        LoginTest::TearDown();
        ns::FileManager::defaultManager().setDataRoot(previousRoot_);
    }

    // Replaces the facade; with `withModules`, the IM and message modules observe the net
    // center for it.
    void makeFacade(bool withModules)
    {
        if (im_) im_->removeObservers();
        if (message_) message_->removeObservers();
        service_.reset();
        KovaltService::Modules modules;
        modules.login = login_;
        modules.netCenter = center_;
        if (withModules) {
            im_ = IM::sharedIM();
            im_->reset();
            modules.im = im_;
            message_ = Message::sharedMessage();
            modules.message = message_;
        }
        service_ = std::make_shared<KovaltService>(std::move(modules));
        service_->setDelegate(&app_);
        service_->setFtDelegate(&app_);
    }

    // The data store and its neighbours the facade reaches through seams: here the stand-ins of
    // the store, the recent-conversation centre and the group editor. A fixture with other
    // neighbours installs them in the same seam members, which TearDown empties.
    virtual void installNeighbours()
    {
        store_ = std::make_shared<kvfake::FakeCoreData>();
        auto me = std::make_shared<CEIMLocContact>();
        me->setJID("alice@company1");
        me->setObjID("alice");
        me->setName("Alice");
        store_->setCurContact(me);
        storeSeam_ = std::make_unique<ScopedSeam<CoreData>>(store_);
        recent_ = std::make_shared<kvfake::FakeRecentMsgCenter>();
        recentSeam_ = std::make_unique<ScopedSeam<RecentMsgCenter>>(recent_);
        installGroupEditor();
    }
    void installGroupEditor()
    {
        groups_ = std::make_shared<kvfake::FakeUdefGroupData>();
        groupsSeam_ = std::make_unique<ScopedSeam<UdefGroupData>>(groups_);
    }

    KovaltService& service() { return *service_; }
    const std::shared_ptr<KSNetworkConfig>& networkConfig() const { return config_; }

    std::shared_ptr<kvfake::FakeCoreData> store_;
    std::unique_ptr<ScopedSeam<CoreData>> storeSeam_;
    std::shared_ptr<kvfake::FakeRecentMsgCenter> recent_;
    std::unique_ptr<ScopedSeam<RecentMsgCenter>> recentSeam_;
    std::shared_ptr<kvfake::FakeUdefGroupData> groups_;
    std::unique_ptr<ScopedSeam<UdefGroupData>> groupsSeam_;
    std::shared_ptr<IM> im_;
    std::shared_ptr<Message> message_;
    AppRecorder app_;
    std::shared_ptr<KovaltService> service_;

private:
    kvtest::TempDir root_;
    std::filesystem::path previousRoot_;
};

}  // namespace facadetest
