// The client in this process, started through the application delegate, against kovalt-sandbox
// as a child process: the demo user logs in through the login screen, writes to the demo
// assistant, and each of its replies is announced with the message sound.
#include <gtest/gtest.h>

#include <fstream>

#include "EIMObject/CEIMMsgBase.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "MgtService/MGTService.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/ZKAppDelegate.h"
#include "platform/audio/SystemSound.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

constexpr double kReplyWait = 60;

TEST(AssistantReply, EachReplySoundsOnce)
{
    kvtest::SandboxProcess sandbox(kvtest::SandboxProcess::Options{{"--quiet"}, std::nullopt, std::chrono::milliseconds(60000)});
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    // The shipped configuration with the sandbox's ports and its certificate authority.
    apptest::ShellEnvironment::get().writeDocumentsPlist(apptest::sandboxConfiguration(sandbox));
    resetSoundForTesting();
    const kvdemo::DemoCompany company = kvdemo::DemoCompany::make();
    const std::string assistant = company.jidOf(company.assistant());
    // Every single chat the client announces, from the login on.
    std::vector<std::string> senders;
    ns::NotificationCenter::defaultCenter().addObserver(&senders, [&](const ns::Notification& n) {
        if (const auto msg = std::dynamic_pointer_cast<CEIMSUCMsg>(n.object)) senders.push_back(msg->FromJID());
    }, "kUpdateReceiveSucMsgNotification");
    struct Unobserve {
        void* observer;
        ~Unobserve() { ns::NotificationCenter::defaultCenter().removeObserver(observer); }
    } unobserve{&senders};
    {
        apptest::LaunchedApp app;
        ASSERT_TRUE(apptest::typedLogin(app, sandbox.value("login"), kvdemo::kDemoPassword, kReplyWait, false));
        // What waited offline (the colleagues' chats and the assistant's greeting) arrives
        // first, and its sound ends, before the sound is switched on. A run repeated in this
        // process finds those chats stored already (same ids): they are not announced again, so
        // the wait for them is bounded instead of required.
        const std::size_t waiting = company.offline.size() + 1;
        kvtest::pumpUntil([&] { return senders.size() >= waiting; }, 10.0);
        ASSERT_TRUE(kvtest::pumpUntil([] { return !isSoundPlaying(); }, kReplyWait));
        // The first arrival only makes the sound; with no offline chat announced that is the
        // first reply, so the sound is made here.
        ASSERT_TRUE(createSystemSoundID());
        GlobalCore::sharedInstance().setVoice(true);
        GlobalCore::sharedInstance().setVibra(false);

        for (int reply = 1; reply <= 2; ++reply) {
            SCOPED_TRACE(reply);
            audio::SystemSound::clearPlayed();
            senders.clear();
            auto msg = std::make_shared<CEIMSUCMsg>();
            msg->setFromJID(assistant);
            msg->setMsgSubType(kMsgSubTypeSent);
            msg->setFace(kFaceText);
            msg->setMsg("hello " + std::to_string(reply));
            EXPECT_GT(IM::sharedIM()->sendSucMsglocation(msg, nullptr), 0);
            EXPECT_TRUE(kvtest::pumpUntil([&] { return !senders.empty(); }, kReplyWait));
            // The sound follows the arrival's notice (it comes with the conversation's row), and
            // ends before the next message goes.
            EXPECT_TRUE(kvtest::pumpUntil([] { return !audio::SystemSound::played().empty(); }, kReplyWait));
            EXPECT_TRUE(kvtest::pumpUntil([] { return !isSoundPlaying(); }, kReplyWait));
            EXPECT_EQ(senders, std::vector<std::string>{assistant});
            EXPECT_EQ(audio::SystemSound::played().size(), 1u);
        }
        KovaltService::sharedKovaltService().disconnectToServer();
        KovaltService::sharedKovaltService().releaseUserData();
        sharedMGTService().startLogout();
    }
    for (const auto& r : sharedMGTService().logininfos()) sharedMGTService().deleteInfoWithLoginName(r->loginName());
    apptest::ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
}

}  // namespace
