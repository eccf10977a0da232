/*
 * Runs uploads through the file transfer centre against scripted servers and checks how each one
 * ends. Each test builds a task with sendTask and passes it to uploadFile. Where a grant is
 * needed, the server side is prepared first, since the task's MD5 or id leads to the scripted
 * answer. The outcome is then read from the facade's results, the store's status, the file
 * server's content or the stanzas the IM server received.
 */
#include "tests/KovaltService/serviceimpl/Module/FileTransfer/FTCenterFixture.h"

#include "EIMObject/CEIMSUCMsg.h"
#include "FileTransfer/TaskQueue/NonPreemptiveTaskQueue.h"
#include "FileTransfer/TaskQueue/PreemptiveTaskQueue.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "EIMOperat/EIMStruct/FileTransferRecords.h"

namespace fttest {
namespace {

using Plan = kvtest::FileTransferImScript::Plan;
using Answer = kvtest::FileTransferImScript::Answer;

// One row of the upload table: the first four fields set up the run, the last three are what must
// be seen afterwards.
struct SendCase {
    const char* name;
    int fileType;
    Plan plan;
    bool serverHoldsFile;   // the file server already holds the whole file
    int code;               // at the facade
    int storedStatus;       // of the task record
    bool bytesArrive;       // the file server then holds the file
};

// The code at the facade is not always the server's: 405 arrives unchanged, 404 arrives as 1 and
// silence as 2. All three leave the same failed status in the store, so only the code tells them
// apart.
const SendCase kSendCases[] = {
    {"picture over TCP", kFTFileImage, {}, false, 0, kFTStatusFinished, true},
    {"ordinary file over TCP", kFTFileOrdinary, {}, false, 0, kFTStatusFinished, true},
    {"a file the server already holds ends at its activation", kFTFileImage, {}, true, 0, kFTStatusFinished, true},
    {"405 is passed on", kFTFileImage, {Answer::Refuse, 405, {}}, false, 405, kFTStatusFailed, false},
    {"404 becomes 1", kFTFileImage, {Answer::Refuse, 404, {}}, false, 1, kFTStatusFailed, false},
    {"no answer becomes 2", kFTFileImage, {Answer::Silence, 0, {}}, false, 2, kFTStatusFailed, false},
};

TEST_F(FTCenterTest, SendRoadsEndWithTheServersAnswer)
{
    // The row without an answer ends only when waiting is given up, so the delay is cut for the
    // loop and the usual constant is put back after the last row.
    CGlbParam::instance().setPUB_EVENT_MAXDELAY(1);
    char seed = 'a';
    for (const SendCase& c : kSendCases) {
        SCOPED_TRACE(c.name);
        // The seed moves on after the bytes are made: row one has content from 'a' but the names
        // "fb.bin" and "Sb", row two content from 'b' with "fc.bin" and "Sc". Content that differs
        // per row also gives each row its own MD5, by which the script knows the upload.
        const std::string bytes = content(30000, seed++);
        auto task = sendTask(c.fileType, std::string("f") + seed + ".bin", bytes);
        const std::string sid = std::string("S") + seed;
        script_->expectUpload(md5(bytes), sid, static_cast<std::int64_t>(bytes.size()), c.plan,
                              c.serverHoldsFile ? bytes : std::string());
        center_->uploadFile(task);
        ASSERT_TRUE(facade_.waitForResult(task->TaskID(), 30));
        const auto results = facade_.resultsOf(task->TaskID());
        // Exactly one result is required, so an upload that reports twice fails here even if both
        // codes are right.
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].code, c.code);
        EXPECT_EQ(store_->storedStatus(task->TaskID()), c.storedStatus);
        // The result can come before the server has stored the last segment it was sent.
        EXPECT_EQ((c.bytesArrive ? files_->uploadedContent(sid) : files_->content(sid)) == bytes, c.bytesArrive);
        // The facade records what the message shows.
        const auto recorded = store_->callsOf("updateFTResultWithTaskIDstatus");
        ASSERT_FALSE(recorded.empty());
        // Only the last recorded call is compared. Code 0 must be stored as "6" and any other as
        // "5", so 405, 1 and 2 all end in "5".
        EXPECT_EQ(recorded.back().args, (std::vector<std::string>{task->TaskID(), c.code == 0 ? "6" : "5"}));
        // The task has left the backup and its queue.
        EXPECT_EQ(center_->queryFTTask(task->TaskID()), nullptr);
        // Both queues are asked in every row, so the check holds whichever one the row's file type
        // went through.
        EXPECT_EQ(center_->aiUploadQueue()->queryQTask(task->TaskID()), nullptr);
        EXPECT_EQ(center_->fileQueue()->queryQTask(task->TaskID()), nullptr);
    }
    CGlbParam::instance().setPUB_EVENT_MAXDELAY(kMaxDelayPublic);
}

TEST_F(FTCenterTest, AnUploadWhileOfflineFailsAtOnceAndLeavesNoQueue)
{
    // Has to be set before uploadFile, which looks at the service state while it runs.
    serviceStatus_ = 1;
    auto task = sendTask(kFTFileImage, "off.png", content(100, 'o'));
    center_->uploadFile(task);
    // Read without waiting: the failure must already be at the facade when uploadFile returns.
    const auto results = facade_.resultsOf(task->TaskID());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, 1);
    EXPECT_EQ(store_->storedStatus(task->TaskID()), kFTStatusFailed);
    EXPECT_TRUE(center_->aiUploadQueue()->tasks().empty());
    EXPECT_EQ(center_->queryFTTask(task->TaskID()), nullptr);
}

TEST_F(FTCenterTest, AVoiceClipIsFollowedByItsChatMessage)
{
    const std::string bytes = content(5000, 'v');
    auto task = sendTask(kFTFileVoice, "clip.amr", bytes);
    script_->expectUpload(md5(bytes), "SV1", static_cast<std::int64_t>(bytes.size()));
    // Counted before the upload so that the search below leaves out stanzas from earlier traffic.
    const std::size_t before = server_->stanzas().size();
    center_->uploadFile(task);
    ASSERT_TRUE(facade_.waitForResult(task->TaskID()));
    EXPECT_EQ(facade_.resultsOf(task->TaskID()).at(0).code, 0);
    const auto sent = stanzasWith(task->TaskID(), before, 2);
    bool message = false;
    for (const auto& s : sent) {
        // Other stanzas can carry the task id too, such as the upload's own request, so only the
        // messages are checked for their receiver.
        if (s.name != "message") continue;
        message = true;
        // rfind with position 0 is a prefix test: "bob@company1/pc" passes because a resource may
        // follow, while another user's address gives npos and fails.
        EXPECT_EQ(s.attribute("to").rfind("bob@company1", 0), 0u) << s.text;
    }
    EXPECT_TRUE(message);
}

TEST_F(FTCenterTest, ARefusedMessageIsSentAgainWhenItsUnitStarts)
{
    const std::string bytes = content(2000, 'p');
    auto task = sendTask(kFTFileImage, "parked.png", bytes);
    script_->expectUpload(md5(bytes), "SP1", static_cast<std::int64_t>(bytes.size()));
    auto msg = std::make_shared<CEIMSUCMsg>();
    msg->setMsgSubType(kMsgSubTypeSent);
    msg->setFromJID("bob@company1");
    msg->setFace(kFaceImage);
    // The message text is the task id, which is also what stanzasWith is given below to find the
    // message again.
    msg->setMsg(task->TaskID());
    msg->setFTTask(task);
    // The message must be parked before uploadFile, because it is the start of the task's unit
    // that sends it again.
    center_->addErrorUserMessage(msg);
    const std::size_t before = server_->stanzas().size();
    center_->uploadFile(task);
    ASSERT_TRUE(facade_.waitForResult(task->TaskID()));
    bool resent = false;
    for (const auto& s : stanzasWith(task->TaskID(), before)) resent = resent || s.name == "message";
    EXPECT_TRUE(resent);
}

// The HTTP grant of an upload, as the engine reports it after an HTTP login.
TEST_F(FTCenterTest, HttpUploadGrantsUploadOrEndAtOnce)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "server holds the file" : "upload");
        const std::string bytes = content(25000, held ? 'h' : 'u');
        auto task = sendTask(kFTFileImage, held ? "held.png" : "up.png", bytes);
        const std::string fid = held ? "FH" : "FU";
        // The file server must know the id before the grant points the unit to it. In the held run
        // it starts with the full bytes, so the content check at the end is met without a
        // transfer.
        files_->expectUpload(fid, "alice", fid, static_cast<std::int64_t>(bytes.size()), held ? bytes : "");
        // The unit's own request goes to the scripted server, which does not know the file.
        center_->uploadFile(task);
        // The report carries the request beside the grant; the task id in the request ties the
        // grant to the waiting upload.
        auto request = std::make_shared<EIM_FT_SendFile>();
        request->settaskID(task->TaskID());
        request->setsendType(kFTFileImage);
        auto grant = std::make_shared<EIM_FT_HttpUpLoad_Result>();
        grant->setconnectType(0);
        grant->httpSendResult()->setsid(fid);
        grant->httpSendResult()->sethttpURL(files_->uploadUrl());
        grant->httpSendResult()->sethttpChallenge("ch");
        // This status decides the road: ready makes the unit send its bytes, complete ends the
        // task with code 0 at once.
        grant->httpSendResult()->setstatus(held ? kFTHttpStatusComplete : kFTHttpStatusReady);
        auto data = std::make_shared<NetCenterData>();
        data->setIn_pParam(request);
        data->setOut_pParam(grant);
        ns::NotificationCenter::defaultCenter().postNotificationName(kNCSendFileNotification, data);
        ASSERT_TRUE(facade_.waitForResult(task->TaskID()));
        EXPECT_EQ(facade_.resultsOf(task->TaskID()).at(0).code, 0);
        EXPECT_EQ(files_->content(fid), bytes);
        // The task takes its session id from the grant, so it must now be "FU" or "FH".
        EXPECT_EQ(task->SID(), fid);
    }
}

}  // namespace
}  // namespace fttest
