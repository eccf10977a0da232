#include "tests/KovaltService/serviceimpl/Module/FileTransfer/FTCenterFixture.h"

#include <chrono>
#include <thread>

#include "EIMObject/CEIMMUCRoom.h"
#include "EIMOperat/EIMStruct/FileTransferRecords.h"
#include "FileTransfer/TaskQueue/NonPreemptiveTaskQueue.h"
#include "FileTransfer/TaskQueue/PreemptiveTaskQueue.h"
#include "KovaltService/ServicePath.h"
#include "tests/support/LogCapture.h"

namespace fttest {
namespace {

namespace fs = std::filesystem;

class FTReceiveTest : public FTCenterTest {
protected:
    // The id of the task the store created for an offer of `sid` (waits for it).
    std::shared_ptr<CEIMFTTask> offeredTask(const std::string& sid)
    {
        std::shared_ptr<CEIMFTTask> found;
        enginetest::pumpUntil(
            [&] {
                auto task = db_->database().MU_FTTask_QueryDataWithSIDwithLocalCompanyIDwithFileType(sid, "company1",
                                                                                                      kFTFileImage);
                if (task) found = task;
                return found != nullptr;
            },
            kWait);
        return found;
    }
    fs::path imageFolder(const std::string& peer) { return KSImageUserDirectory("alice@company1", peer); }
    // Bob offers `bytes` as picture `name` in the chat open on screen; the offer's task once it
    // was downloaded with result 0 (null, with a failure recorded, otherwise). The offer id is
    // new for every run in the process (a repeated run must not meet the last one's).
    std::shared_ptr<CEIMFTTask> downloadedAtOnce(const std::string& name, const std::string& bytes, std::string* sid)
    {
        static int runs = 0;
        *sid = "R1-" + std::to_string(++runs);
        script_->serveDownload(*sid, bytes);
        store_->setAnswer("isCurrentSUCView", true);
        EXPECT_TRUE(script_->pushOffer(*sid, "bob@company1", "Bob", "chat", "simg", "", name,
                                       static_cast<std::int64_t>(bytes.size()), md5(bytes)));
        const auto stored = offeredTask(*sid);
        if (!stored) {
            ADD_FAILURE() << "no task for the offer " << *sid;
            return nullptr;
        }
        if (!facade_.waitForResult(stored->TaskID())) {
            ADD_FAILURE() << "no result for " << *sid;
            return nullptr;
        }
        EXPECT_EQ(facade_.resultsOf(stored->TaskID()).at(0).code, 0);
        return stored;
    }
};

TEST_F(FTReceiveTest, AnOfferInTheOpenChatDownloadsAtOnceAndTellsTheSender)
{
    const std::string bytes = content(40000, 'r');
    std::string sid;
    const auto stored = downloadedAtOnce("pic.png", bytes, &sid);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(read(imageFolder("bob@company1") / "pic.png"), bytes);
    ASSERT_TRUE(enginetest::pumpUntil([&] { return !script_->outcomes().empty(); }, kWait));
    EXPECT_EQ(script_->outcomes().at(0).sid, sid);
    EXPECT_EQ(script_->outcomes().at(0).status, "success");
    EXPECT_EQ(store_->storedStatus(stored->TaskID()), kFTStatusFinished);
}

// The net center's reports reach every centre alive in the process, the oldest first; a centre
// that is not the shared one (here one made before the shared one, as a late call of an earlier
// test may make one while none is installed) takes none of them: the offer is stored once and
// downloaded by the shared centre.
TEST_F(FTReceiveTest, OnlyTheSharedCentreTakesAnOffer)
{
    const auto other = FileTransferCenter::create();
    centerScope_.reset();
    center_->setDelegate(nullptr);
    center_ = FileTransferCenter::create();
    centerScope_ = std::make_unique<ScopedSeam<FileTransferCenter>>(center_);
    center_->setDelegate(&facade_);
    center_->setFileTransferConnectModeuid(1, "alice");
    std::string sid;
    ASSERT_NE(downloadedAtOnce("one.png", content(3000, 'o'), &sid), nullptr);
    EXPECT_EQ(store_->callsOf("createFTTask").size(), 1u);
    EXPECT_TRUE(other->aiDownloadQueue()->tasks().empty());
}

TEST_F(FTReceiveTest, AnOfferInAnotherChatWaitsWithItsMessageAndIsTakenOnce)
{
    store_->setAnswer("isCurrentSUCView", false);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(script_->pushOffer("R2", "bob@company1", "Bob", "chat", "simg", "", "wait.png", 10, "h"));
    }
    const auto stored = offeredTask("R2");
    ASSERT_NE(stored, nullptr);
    // Both pushes are handled before the check.
    ASSERT_TRUE(script_->pushOffer("R3", "bob@company1", "Bob", "chat", "simg", "", "w3.png", 10, "h"));
    ASSERT_NE(offeredTask("R3"), nullptr);
    EXPECT_TRUE(netcentertest::drainGlobalQueue());
    EXPECT_EQ(store_->storedStatus(stored->TaskID()), kFTStatusWaiting);
    EXPECT_EQ(store_->callsOf("createFTTask").size(), 2u);  // R2 once, R3 once
    EXPECT_TRUE(center_->aiDownloadQueue()->tasks().empty());
    EXPECT_TRUE(facade_.results().empty());
}

TEST_F(FTReceiveTest, EmoticonsAndRoomsTheUserLeftAreRefused)
{
    auto left = std::make_shared<CEIMMUCRoom>();
    left->setRoomID("room1");
    left->setStatus(4);
    store_->setAnswer<std::shared_ptr<CEIMMUCRoom>>("fetchMUCRoomcheckDB", left);
    ASSERT_TRUE(script_->pushOffer("E1", "bob@company1", "Bob", "chat", "uface", "", "face.gif", 10, "h"));
    ASSERT_TRUE(script_->pushOffer("M1", "bob@company1", "Bob", "muc", "simg", "room1", "r.png", 10, "h"));
    ASSERT_TRUE(enginetest::pumpUntil([&] { return script_->outcomes().size() >= 2; }, kWait));
    for (const auto& outcome : script_->outcomes()) {
        EXPECT_EQ(outcome.status, "cancel") << outcome.sid;
        EXPECT_EQ(outcome.sender, "bob");
    }
    // The refusals' work ends here, not in the next test (whose log would read it).
    EXPECT_TRUE(netcentertest::drainGlobalQueue());
    EXPECT_TRUE(store_->callsOf("createFTTask").empty());
}

// The file server's session id of an offer is half of that server's login: an offer refused for
// want of a folder, and a sender that cannot be told the outcome, are logged without it.
TEST_F(FTReceiveTest, RefusalsAreLoggedWithoutTheSessionId)
{
    kvtest::LogCapture log;
    store_->setCurContact(nullptr);  // no account folder for anything offered
    ASSERT_TRUE(script_->pushOffer("SID-SECRET-1", "bob@company1", "Bob", "chat", "simg", "", "p.png", 10, "h"));
    ASSERT_TRUE(enginetest::pumpUntil([&] { return !script_->outcomes().empty(); }, kWait));
    EXPECT_EQ(script_->outcomes().at(0).status, "cancel");
    EXPECT_TRUE(netcentertest::drainGlobalQueue());
    netcentertest::NetCenterTest::center_->close();
    center_->sendReceiveResultsenderUIDresult("SID-SECRET-2", "bob", 1);

    std::size_t refusals = 0;
    for (const auto& line : log.lines) {
        EXPECT_EQ(line.find("SID-SECRET"), std::string::npos) << line;
        refusals += line.find("refused") != std::string::npos || line.find("could not be told") != std::string::npos;
    }
    EXPECT_EQ(refusals, 2u);
}

TEST_F(FTReceiveTest, OfferedNamesAreNumberedAndHostileOnesStayOneComponent)
{
    struct NameCase {
        std::string sid, name, expected;
        bool direct = false;  // names no XML stanza can carry go to the centre directly
    };
    const std::vector<NameCase> cases = {
        {"N1", "doc.png", "doc.png"},  {"N2", "doc.png", "doc(1).png"}, {"N3", "doc.png", "doc(2).png"},
        {"N4", "../x", ".._x"},        {"N5", "a/b", "a_b"},            {"N6", "", "file", true},
        {"N7", std::string("n\0ul", 4), "n_ul", true}, {"N8", "..", "file", true},
    };
    store_->setAnswer("isCurrentSUCView", false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sid);
        if (c.direct) {
            auto offer = std::make_shared<EIM_FT_NewRecvFileInfo>();
            offer->setsid(c.sid);
            offer->setsenderJID("bob@company1");
            offer->setformType(kFTFormChat);
            offer->setsendType(kFTSendImage);
            offer->fileInfo()->setname(c.name);
            const auto path = center_->extraNormalFilePath(*offer);
            ASSERT_TRUE(path.has_value());
            EXPECT_EQ(fs::path(*path), imageFolder("bob@company1") / c.expected);
            continue;
        }
        ASSERT_TRUE(script_->pushOffer(c.sid, "bob@company1", "Bob", "chat", "simg", "", c.name, 10, "h"));
        const auto stored = offeredTask(c.sid);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->FileInfo()->FileName(), c.expected);
        EXPECT_EQ(fs::path(stored->FileInfo()->FilePathName()), imageFolder("bob@company1") / c.expected);
    }
}

TEST_F(FTReceiveTest, AnIdenticalStoredFileIsCopiedAndEndsASecondLater)
{
    const std::string bytes = content(3000, 'c');
    auto first = receiveTask(kFTFileOrdinary, "C1", "same.bin", bytes);
    write(first->FileInfo()->FilePathName(), bytes);
    auto second = receiveTask(kFTFileOrdinary, "C2", "again.bin", bytes);
    center_->downloadFile(second);
    ASSERT_EQ(facade_.progress().size(), 1u);
    EXPECT_EQ(facade_.progress()[0].second, static_cast<int>(bytes.size()) - 1);
    EXPECT_TRUE(facade_.resultsOf(second->TaskID()).empty());
    ASSERT_TRUE(facade_.waitForResult(second->TaskID(), 5));
    EXPECT_EQ(facade_.resultsOf(second->TaskID()).at(0).code, 0);
    EXPECT_EQ(read(second->FileInfo()->FilePathName()), bytes);
    EXPECT_TRUE(files_->requests().empty());  // nothing was fetched
}

TEST_F(FTReceiveTest, AResumedDownloadContinuesAfterTheTemporaryBytes)
{
    const std::string bytes = content(50000, 't');
    script_->serveDownload("T1", bytes);
    auto task = receiveTask(kFTFileOrdinary, "T1", "resume.bin", bytes);
    write(task->FileInfo()->TempFilePathName(), bytes.substr(0, 20000));
    center_->downloadFile(task);
    ASSERT_TRUE(facade_.waitForResult(task->TaskID()));
    EXPECT_EQ(facade_.resultsOf(task->TaskID()).at(0).code, 0);
    EXPECT_EQ(read(task->FileInfo()->FilePathName()), bytes);
    bool activatedAtOffset = false;
    for (const auto& s : server_->stanzas()) {
        activatedAtOffset = activatedAtOffset || (s.contains("<activate/>") && s.contains("offset='20000'"));
    }
    EXPECT_TRUE(activatedAtOffset);
}

// The IM server's grant can be handled on the network thread before the queue's start of the
// unit has returned (here the start is held in its last status write until the grant has led to
// a connection to the file server, or for 5 s): the grant finds the unit running and the
// download goes on.
TEST_F(FTReceiveTest, AGrantAnsweredBeforeTheStartReturnsIsTaken)
{
    const std::string bytes = content(30000, 'g');
    script_->serveDownload("G1", bytes);
    auto task = receiveTask(kFTFileImage, "G1", "early.png", bytes);
    auto writes = std::make_shared<std::atomic<int>>(0);
    kvtest::FileServer* files = files_.get();
    store_->statusWritten = [writes, files, id = task->TaskID()](const CEIMFTTask& written) {
        // The first write is the download's own, before the unit is queued; the second comes
        // once the request has gone.
        if (written.TaskID() != id || ++*writes != 2) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (files->connections() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    center_->downloadFile(task);
    EXPECT_EQ(files_->connections(), 1);
    ASSERT_TRUE(facade_.waitForResult(task->TaskID()));
    EXPECT_EQ(facade_.resultsOf(task->TaskID()).at(0).code, 0);
    EXPECT_EQ(read(task->FileInfo()->FilePathName()), bytes);
}

TEST_F(FTReceiveTest, AChecksumMismatchFailsAndTheNextTryStartsFromZero)
{
    const std::string bytes = content(20000, 'm');
    script_->serveDownload("X1", bytes);
    kvtest::FileServerFaults altered;
    altered.alterBytes = true;
    files_->setFaults(altered);
    auto task = receiveTask(kFTFileOrdinary, "X1", "bad.bin", bytes);
    center_->downloadFile(task);
    ASSERT_TRUE(facade_.waitForResult(task->TaskID()));
    EXPECT_EQ(facade_.resultsOf(task->TaskID()).at(0).code, 1);
    EXPECT_EQ(task->TransOffset(), 0);
    EXPECT_FALSE(fs::exists(task->FileInfo()->TempFilePathName()));
    files_->setFaults({});
    setFreeSpaceReader([] { return std::int64_t{1} << 40; });
    EXPECT_EQ(reReceive(*task), 0);
    ASSERT_TRUE(enginetest::pumpUntil([&] { return facade_.resultsOf(task->TaskID()).size() >= 2; }, kWait));
    EXPECT_EQ(facade_.resultsOf(task->TaskID()).at(1).code, 0);
    EXPECT_EQ(read(task->FileInfo()->FilePathName()), bytes);
}

TEST_F(FTReceiveTest, AReceivedVoiceClipGetsAPlayTimeOfAtLeastTwoSeconds)
{
    const std::string bytes = "#!AMR\n";  // no frames: no measurable time
    script_->serveDownload("V1", bytes);
    auto task = receiveTask(kFTFileVoice, "V1", "clip.amr", bytes);
    center_->downloadFile(task);
    ASSERT_TRUE(facade_.waitForResult(task->TaskID()));
    EXPECT_EQ(facade_.resultsOf(task->TaskID()).at(0).code, 0);
    EXPECT_EQ(std::static_pointer_cast<CEIMFTTask_Voice>(task)->TotalTime(), 2);
    EXPECT_EQ(db_->database().MU_FTTask_Voice_QueryTotalTimeWithTaskID(task->TaskID()), 2);
}

}  // namespace
}  // namespace fttest
