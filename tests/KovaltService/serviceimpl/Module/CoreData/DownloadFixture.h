#pragma once

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "KovaltService/serviceimpl/Module/CoreData/CDCommand.h"
#include "PubArith/KArith.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"

namespace downloadtest {

inline constexpr const char* kJid = "alice@company1";

// A small organisation: two top departments, one below the first, a title and alice herself.
inline constexpr const char* kSmallOrg =
    "<org><ts><t i='t1' n='Engineer' s='1'/></ts>"
    "<ds><d i='d1' n='HQ' s='1'><d i='d2' n='Dev' s='1'/></d><d i='d3' n='Sales' s='2'/></ds>"
    "<us><u i='alice' a='alice' n='Alice' d='d1' t='t1'/><u i='u1' a='ann' n='Ann' d='d2' t='t1'/>"
    "<u i='u2' a='bob' n='Bob' d='d3' t='t1'/></us></org>";

// Takes the facade's place for the download: records progress, the organisation reports and
// the organisation changes as lines, in order.
class StepRecorder : public CoreDataDelegate, public storetest::LineLog {
public:
    void coreDatastepisFinish(CoreData&, int step, bool finished) override
    {
        add("step " + std::to_string(step) + (finished ? " YES" : " NO"));
    }
    void coreDatafinishSetCurContactStatus(CoreData&, const std::shared_ptr<CEIMLocCompany>&) override
    {
        add("finishSetCurContactStatus");
    }
    void coreDatafinishDownloadCompanyDatacompany(CoreData&, int code, const std::shared_ptr<CEIMLocCompany>&) override
    {
        add("finishDownloadCompanyData " + std::to_string(code));
    }
    void didReceiveOrgChangeMessageobject(int kind, const std::shared_ptr<CEIMObject>& object) override
    {
        add("orgChange " + std::to_string(kind) + " " + (object ? object->ObjID() : std::string("nil")));
    }
};

// The payload of a compressed organisation as the server sends it: zlib, then base64.
inline std::string compressedOrg(const std::string& document)
{
    uLongf size = compressBound(document.size());
    KArith::Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(document.data()), document.size(), 6), Z_OK);
    out.resize(size);
    return KArith::base64Encoding(out);
}

// The store on real files, with the shared net center logged in as alice@company1/pip on the
// loopback IM server. The server answers the organisation requests as set (answerVersion,
// answerOrg, answerUsers), leaves unanswered the requests holding a marker given to silence,
// and answers every other request with an error, which ends the steps waiting for it.
class DownloadTest : public netcentertest::LoggedInNetCenterTest {
protected:
    void SetUp() override
    {
        LoggedInNetCenterTest::SetUp();
        if (HasFatalFailure()) return;
        env_ = std::make_unique<storetest::StoreParts>();
        env_->SetUp();
        store_ = env_->store_;
        steps_.clear();
        store_->setDelegate(&steps_);
        server_->setScript([this](const kvtest::ImStanza& s) { return answer(s); });
    }
    void TearDown() override
    {
        if (env_) {
            store_->stopStep();
            store_.reset();
            EXPECT_TRUE(netcentertest::drainGlobalQueue());
            env_->TearDown();
            env_.reset();
        }
        CDCommand::setAnswerTimeLimit(60);
        if (server_) server_->setScript({});
        LoggedInNetCenterTest::TearDown();
    }

    // A fresh fixture (new server, store and files) for the next case of a table.
    void restart()
    {
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
    }

    // Opens alice's account: its database stored before with the organisation version
    // `stored` (none: a new account) and loaded, as an earlier run left it.
    void openAccount(const std::optional<std::string>& stored)
    {
        if (stored)
            env_->storeAccount(kJid, [&](CMobileDB& db) { storetest::StoreTest::setMUConfig(db, 2, *stored); });
        store_->loadDataFromDatabaseForiPadWithJID(kJid);
        ASSERT_NE(store_->locCorp(), nullptr);
        ASSERT_NE(store_->curContact(), nullptr);
    }

    // Runs the download of `mode` and waits until its step list is empty.
    bool runDownload(int mode)
    {
        if (mode == 0 || mode == 1)
            store_->startDownloadServiceDataloginInfo(mode == 1, storetest::StoreTest::loginRecord(kJid, "alice"));
        else {
            store_->setDataDownloadMode(mode);
            store_->nextProcess();
        }
        return waitForSteps(0);
    }
    bool waitForSteps(std::size_t left, double seconds = netcentertest::kWait)
    {
        const bool done =
            enginetest::pumpUntil([&] { return store_->dataDownloadStepList().size() == left; }, seconds);
        return netcentertest::drainGlobalQueue() && done;
    }
    bool waitForLine(const std::string& line)
    {
        const bool heard = enginetest::pumpUntil([&] { return steps_.has(line); }, netcentertest::kWait);
        return netcentertest::drainGlobalQueue() && heard;
    }
    // Whether the server received a stanza holding `marker`, waiting a little for it while the
    // main queue runs (the engine reads its answers there).
    bool received(const std::string& marker, double seconds = 5) const
    {
        return enginetest::pumpUntil([&] { return receivedCount(marker) != 0; }, seconds);
    }
    std::size_t receivedCount(const std::string& marker) const
    {
        std::size_t n = 0;
        for (const auto& s : server_->stanzas()) n += s.contains(marker);
        return n;
    }
    // Moves the manual clock and runs the main-queue work that became due.
    void advance(double seconds) { env_->advance(seconds); }

    // ---- what the server answers ----
    enum class Answer { Result, Error, Silent };
    void answerVersion(Answer how, std::string version = {})
    {
        std::lock_guard lock(mutex_);
        versionHow_ = how;
        version_ = std::move(version);
    }
    // The whole organisation: an <org> document sent compressed with the version.
    void answerOrg(Answer how, std::string document = {}, std::string version = "v2")
    {
        std::lock_guard lock(mutex_);
        orgHow_ = how;
        orgDocument_ = std::move(document);
        orgVersion_ = std::move(version);
    }
    // The users-by-id answer per requested user id: the <u .../> element.
    void answerUser(const std::string& userId, std::string element)
    {
        std::lock_guard lock(mutex_);
        users_[userId] = std::move(element);
    }
    void silence(std::string marker)
    {
        std::lock_guard lock(mutex_);
        silent_.insert(std::move(marker));
    }

    kvtest::ImServer::Reply answer(const kvtest::ImStanza& s)
    {
        kvtest::ImServer::Reply reply;
        if (s.name != "iq" || s.contains("tavor:ping")) return reply;
        const std::string type = s.attribute("type");
        if (type != "get" && type != "set") return reply;
        std::lock_guard lock(mutex_);
        reply.action = kvtest::ImServer::Reply::Action::Answer;
        for (const auto& marker : silent_) {
            if (s.contains(marker)) return reply;  // "" sends nothing
        }
        const std::string id = s.attribute("id");
        const std::string error =
            "<iq type='error' id='" + id + "' to='alice@company1/pip'><error code='503' type='cancel'/></iq>";
        const auto result = [&](const std::string& content) {
            return "<iq type='result' id='" + id + "' to='alice@company1/pip'><query xmlns='tavor:dept'>" + content +
                   "</query></iq>";
        };
        const auto by = [&](Answer how, const std::string& content) {
            return how == Answer::Result ? result(content) : how == Answer::Error ? error : std::string();
        };
        if (s.contains("<action type='ver'/>") && s.contains("tavor:dept")) {
            reply.text = by(versionHow_, "<company id='company1' ver='" + version_ + "'/>");
        } else if (s.contains("<action type='m-company'")) {
            reply.text = by(orgHow_, "<company id='company1' code='kv' num='8' ver='" + orgVersion_ +
                                         "'><data compress='zlib'>" + compressedOrg(orgDocument_) + "</data></company>");
        } else if (s.contains("<action type='m-users'/>")) {
            const std::string user = s.childText("user");
            const auto found = users_.find(user);
            reply.text = found == users_.end() ? error : result("<us>" + found->second + "</us>");
        } else {
            reply.text = error;
        }
        return reply;
    }

    std::unique_ptr<storetest::StoreParts> env_;
    std::shared_ptr<CoreData> store_;
    StepRecorder steps_;

private:
    std::mutex mutex_;
    Answer versionHow_ = Answer::Error;
    std::string version_;
    Answer orgHow_ = Answer::Error;
    std::string orgDocument_;
    std::string orgVersion_;
    std::map<std::string, std::string> users_;
    std::set<std::string> silent_;
};

}  // namespace downloadtest
