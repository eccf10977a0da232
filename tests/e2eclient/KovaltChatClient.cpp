// A whole client without screens, for the end-to-end tests: the messaging service facade, its
// data store on encrypted files in a data root of its own, and a line protocol on standard input
// and output, so that a test can run two clients as two processes (the service is one per
// process) and talk through the sandbox.
//
//   kv_e2e_client --data-dir DIR --control URL --ca FILE [--protocol tcp|https] [--templates DIR]
//                 [--groups]
//
// --groups turns the "GroupService" setting on (the user-defined chat groups over the group
// server); without it the client runs as shipped, with the setting off.
//
// Commands, one per line:
//   login NAME PASSWORD        logs in through the control lookup
//   send JID TEXT              a chat text to JID
//   room ROOMJID TEXT          a room message
//                              (in TEXT, and in every text the client reports, a backslash,
//                              carriage return and line feed are written "\\", "\r" and "\n")
//   createroom ROOMJID JID...  creates the room with this user as its administrator and the
//                              JIDs as its members (invited once the room is joined), as the
//                              new-room screen does
//   history JID                the stored chat with JID, oldest first: "history <sub type> <status>
//                              <text>" lines, then "end history"
//   roomhistory ROOMJID        the stored room messages: "roomhistory <sender uid> <text>", then
//                              "end roomhistory"
//   picture JID PATH           sends the picture file PATH to JID through the transfer centre (a
//                              copy in the account's picture folder for JID is what travels);
//                              answers "picture <task id>"
//   receive TASKID             starts the download of a picture offered to this user (as the
//                              user's tap on it)
//   files JID                  the stored chat messages with JID that carry a file, oldest
//                              first: "files <sub type> <face> <task status> <size> <path>", then
//                              "end files"
//   creategroup NAME           creates a user-defined group named NAME (no spaces) through the
//                              IM server; answers "groupcreated GID" once the group is listed
//   invite GID JID             invites JID into the group through the group server
//   accept GID                 accepts the invitation into the group (the stored notice)
//   gsend GID TEXT             a group message
//   ghistory GID               the stored group messages, oldest first: "ghistory <sub type>
//                              <status> <sender JID> <text>" lines, then "end ghistory"
//   gpicture GID PATH          sends the picture file PATH in a group message (a copy in the
//                              account's picture folder for the group is what travels);
//                              answers "gpicture <task id>"
//   gfiles GID                 the stored transfer tasks of the group's messages: "gfiles <task
//                              type> <task status> <size> <path>", then "end gfiles"
//   brthistory                 the stored broadcasts, newest first: "brthistory <mid> <sub type>
//                              <status> <nc type> <from JID> <subject> <text>", each followed by
//                              its replies, newest first: "brthistoryreply <mid of the broadcast>
//                              <sub type> <status> <from JID> <text>"; then "end brthistory"
//   brtreply MID TEXT          replies to the stored broadcast MID, to its sender, as the
//                              broadcast screen does; answers "brtreplying <record id>"
//   quit                       logs out and ends
// What the service reports comes as lines: "step N YES|NO", "phase N YES|NO", "failure R",
// "disconnect YES|NO", "received JID TEXT", "roomreceived ROOMJID UID TEXT", "company CODE N",
// "partners CODE N", "groups CODE N", "rooms CODE N" (the room list), "roomcreated ROOMJID CODE"
// (a room this user made is running, CODE 0, or failed with the engine's CODE), "invited ROOMJID" (this user was added
// to a room), "entered ROOMJID JID" (someone came into a room), "sent ID", "ready" (after
// start-up), "error TEXT", "offered JID TASKID NAME" (a picture offered to this user),
// "transfer TASKID TYPE CODE" (a transfer ended: type 1 send, 2 receive; code 0 done), and with
// the groups "groupinvited GID JID" (an invitation from JID), "groupjoined GID" (an accepted
// invitation was confirmed), "greceived GID JID TEXT" (a group message of another member),
// "goffered GID JID TASKID" (a picture in a group message of another member; "receive TASKID"
// fetches it), "gtransfer TASKID TYPE CODE" (a group file transfer ended) and "gdone GID STATUS"
// (the group server answered a group message this user sent: STATUS 6 sent, 5 failed).
// Broadcasts: "brtreceived JID MID NCTYPE SUBJECT TEXT" (a broadcast or a reply to one of this
// user's arrived and was stored: NCTYPE 1 a notice, 2 asks for a reply, 3 a reply) and "brtdone
// RECORDID YES|NO" (the server took or refused a broadcast or reply this user sent). A SUBJECT is
// one word: escaped as the texts are, with a space written "\s", empty when there is none.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include <filesystem>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/KSError.h"
#include "KovaltService/KovaltServiceDelegate.h"
#include "KovaltService/KovaltServiceFileTransferDelegate.h"
#include "KovaltService/ServiceConfiguration.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/GroupManager/CEIMKVGroupActions.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManagerDelegate.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "GroupService/GroupService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace {

std::mutex gOut;

void say(const std::string& line)
{
    std::lock_guard lock(gOut);
    std::cout << line << std::endl;
}

// Every message text on one line, byte for byte: a backslash, carriage return and line feed are
// written "\\", "\r" and "\n".
std::string oneLine(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// A subject as one word of a report line: oneLine's form with a space written "\s".
std::string oneWord(const std::string& text)
{
    std::string out;
    for (const char c : oneLine(text)) out += c == ' ' ? std::string("\\s") : std::string(1, c);
    return out;
}

// The text of a command line, read back from the form oneLine writes.
std::string unescaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
    return out;
}

// The pictures offered to this user in this run, by task id (for "receive").
std::mutex gOffersMutex;
std::map<std::string, std::shared_ptr<CEIMFTTask>> gOffers;

class Reporter : public KovaltServiceDelegate, public KovaltServiceFileTransferDelegate {
public:
    void kovaltServiceloginProcessisFinish(KovaltService&, int step, bool finished) override
    {
        say("step " + std::to_string(step) + (finished ? " YES" : " NO"));
    }
    void kovaltServiceloginProcess2isFinish(KovaltService&, int phase, bool finished) override
    {
        say("phase " + std::to_string(phase) + (finished ? " YES" : " NO"));
    }
    void kovaltServicedisconnect(KovaltService&, bool reconnecting) override
    {
        say(std::string("disconnect ") + (reconnecting ? "YES" : "NO"));
    }
    void kovaltServiceloginFailureerror(KovaltService&, int result, const std::shared_ptr<ns::Object>&) override
    {
        say("failure " + std::to_string(result));
    }
    void kovaltServicedidReceiveSUCMsg(KovaltService&, const std::shared_ptr<CEIMSUCMsg>& msg) override
    {
        if (!msg) return;
        if (const auto task = msg->FTTask()) {
            {
                std::lock_guard lock(gOffersMutex);
                gOffers[task->TaskID()] = task;
            }
            say("offered " + msg->FromJID() + " " + task->TaskID() + " " + oneLine(task->FileInfo()->FileName()));
            return;
        }
        say("received " + msg->FromJID() + " " + oneLine(msg->Msg()));
    }
    void kovaltServiceprogressForFTTask(KovaltService&, const std::shared_ptr<CEIMFTTask>&) override {}
    void kovaltServiceresultForFTTaskresultCode(KovaltService&, const std::shared_ptr<CEIMFTTask>& task,
                                                int code) override
    {
        if (task) say("transfer " + task->TaskID() + " " + std::to_string(task->TaskType()) + " " + std::to_string(code));
    }
    void kovaltServicedidReceiveMUCMsg(KovaltService&, const std::shared_ptr<CEIMMUCMsg>& msg) override
    {
        if (msg) say("roomreceived " + msg->RoomID() + " " + msg->FromUID() + " " + oneLine(msg->Msg()));
    }
    void kovaltServiceroomCreatedstatus(KovaltService&, const std::shared_ptr<CEIMMUCRoom>& room, int status) override
    {
        if (room) say("roomcreated " + room->RoomID() + " " + std::to_string(status));
    }
    void kovaltServicecurrentContactInvitedToRoom(KovaltService&, const std::shared_ptr<CEIMMUCRoom>& room) override
    {
        if (room) say("invited " + room->RoomID());
    }
    void kovaltServiceotherContactenterRoom(KovaltService&, const std::shared_ptr<CEIMContact>& contact,
                                           const std::shared_ptr<CEIMMUCRoom>& room) override
    {
        if (room && contact) say("entered " + room->RoomID() + " " + contact->JID());
    }
    void kovaltServicefinishLoadCompanyDatacompany(KovaltService&, int code,
                                                   const std::shared_ptr<CEIMLocCompany>& company) override
    {
        const int n = company ? ns::synchronized(*company, [&] { return company->ContactList() ? company->ContactList()->count() : 0; }) : 0;
        say("company " + std::to_string(code) + " " + std::to_string(n));
    }
    void kovaltServiceupdateMucRoomListmucRoomList(KovaltService&, int code, const KSRoomList& rooms) override
    {
        say("rooms " + std::to_string(code) + " " + std::to_string(rooms.size()));
    }
    void kovaltServicefinishLoadUnCorpDataunCorp(KovaltService&, int code, const std::shared_ptr<KSUnCorp>& partners) override
    {
        const std::size_t n = partners ? partners->withUnCorpList([](KSUnCorp::CompanyList& l) { return l.size(); }) : 0;
        say("partners " + std::to_string(code) + " " + std::to_string(n));
    }
    void kovaltServicefinishLoadUdefGroupDataudefGroup(KovaltService&, int code, const std::shared_ptr<KSUdefGroup>&) override
    {
        say("groups " + std::to_string(code));
    }
    void kovaltServiceserviceError(KovaltService&, const KSError& error) override
    {
        say("error " + std::to_string(error.code));
    }
    void kovaltServicedidReceiveExgmsg(KovaltService&, const std::shared_ptr<CEIMBrtMsg>& msg) override
    {
        if (!msg) return;
        say("brtreceived " + msg->FromJID() + " " + msg->Mid() + " " + std::to_string(msg->NcType()) + " " +
            oneWord(msg->Subject()) + " " + oneLine(msg->Msg()));
    }
    void kovaltServiceextMsgsentStatus(KovaltService&, std::int64_t recordId, bool sent) override
    {
        say("brtdone " + std::to_string(recordId) + (sent ? " YES" : " NO"));
    }
};

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback = {})
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) return argv[i + 1];
    }
    return fallback;
}

// A picture to `jid` ("user@company"): its file is copied into the account's picture folder for
// that peer, as the picture chooser does, and sent in a chat message through the transfer centre.
// Answers the task id, or an error text.
std::string sendPicture(const std::string& jid, const std::string& source)
{
    const auto at = jid.find('@');
    std::error_code ec;
    if (at == std::string::npos || !std::filesystem::is_regular_file(source, ec)) return "error picture " + jid;
    auto task = std::make_shared<CEIMFTTask_Image>();
    task->setTaskID(KArith::StringWithGUID());
    task->setImgID(task->TaskID());
    task->setTaskType(kFTTaskSend);
    task->setFormType(kFTFormSingleChat);
    task->setFileType(kFTFileImage);
    auto to = std::make_shared<CEIMToElementInfo>();
    to->setCompanyType(kToOwnCompany);
    to->setCompanyID(jid.substr(at + 1));
    to->setToUsers(jid.substr(0, at));
    task->Tos()->setToElementList({to});
    const auto file = task->FileInfo();
    file->setFileName(std::filesystem::path(source).filename().string());
    const auto path = extraFilePathName(*task);
    if (!path) return "error picture " + jid;
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
    std::filesystem::copy_file(source, *path, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return "error picture " + ec.message();
    file->setFilePathName(*path);
    file->setFileSize(static_cast<std::int32_t>(std::filesystem::file_size(*path)));
    file->setFileHash(KArith::FileMD5(*path).value_or(std::string()));
    file->setFileModifyTime(KArith::localCurrentData());

    auto msg = std::make_shared<CEIMSUCMsg>();
    msg->setFromJID(jid);
    msg->setMsgSubType(kMsgSubTypeSent);
    msg->setFace(kFaceImage);
    msg->setMsg(task->TaskID());
    msg->setStamp(KArith::localCurrentData());
    msg->setFTTask(task);
    (void)send(msg, nullptr);
    return "picture " + task->TaskID();
}

// A room made by this user with the members `jids`, as the new-room screen makes it: this user
// its administrator and first member, every member waiting to be invited.
std::string createRoom(const std::string& roomId, const std::vector<std::string>& jids)
{
    auto core = CoreData::sharedCoreData();
    const auto me = core->curContact();
    if (!me || roomId.empty() || jids.empty()) return "error createroom " + roomId;
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID(roomId);
    room->setAdminJID(me->JID());
    const auto add = [&](const std::shared_ptr<CEIMContact>& contact, bool admin) {
        auto member = std::make_shared<CEIMMUCContact>();
        member->setContact(contact);
        member->setisAdmin(admin);
        room->MembersList()->appendaKey(member, contact->JID());
    };
    add(me, true);
    for (const std::string& jid : jids) {
        const auto contact = core->contactnamecreateNewIfNotExist(jid, std::nullopt, true);
        if (!contact) return "error createroom " + jid;
        add(contact, false);
    }
    create(room);
    return "creating " + roomId;
}

// The stored chat messages with `jid` that carry a file, with their tasks read back from the
// database.
void listFiles(const std::string& jid)
{
    CMobileDB& db = Database::sharedDatabase()->database();
    const auto company = CoreData::sharedCoreData()->locCorp();
    std::vector<std::shared_ptr<CEIMSUCMsg>> list;
    if (company && db.MU_SUCMsg_QueryDatawithJIDcountLimitoffsetinterval(&list, jid, 1000, 0, 0)) {
        for (const auto& m : list) {
            const std::int32_t type = fileTypeOfFace(m->Face());
            if (type < 0) continue;
            const auto task = db.MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(m->Msg(), company->ObjID(), type);
            if (!task) {
                say("files " + std::to_string(m->MsgSubType()) + " " + std::to_string(m->Face()) + " - 0 -");
                continue;
            }
            say("files " + std::to_string(m->MsgSubType()) + " " + std::to_string(m->Face()) + " " +
                std::to_string(task->Status()) + " " + std::to_string(task->FileInfo()->FileSize()) + " " +
                task->FileInfo()->FilePathName());
        }
    }
    say("end files");
}

// ---- user-defined groups ----

// The invitations heard in this run, by group id (for "accept"), and the groups reported.
std::mutex gGroupsMutex;
std::map<std::string, std::shared_ptr<CEIMKVGroupNotificationMsg>> gInvitations;
std::set<std::string> gGroupsSeen;

std::shared_ptr<ns::Object> objectAt(const ns::Notification& n, const char* key)
{
    const ns::Value* v = n.userInfo.dictionary().find(key);
    return v != nullptr ? v->object() : nullptr;
}

// Reports the group server's answers to this user's group messages.
class GroupReporter : public GroupManagerDelegate {
public:
    void groupManagerdidFinishSendGroupMsgerror(GroupManager*, const std::shared_ptr<CEIMKVGroupMsg>& message,
                                                const Error&) override
    {
        if (message) say("gdone " + message->groupID() + " " + std::to_string(message->Status()));
    }
};

// Reports what the group manager announces as lines.
void observeGroups()
{
    static const auto reporter = std::make_shared<GroupReporter>();
    GroupManager::defaultManager()->setDelegate(reporter);
    auto& center = ns::NotificationCenter::defaultCenter();
    (void)center.addObserverForName(GroupManager::kGroupListResortedNotification, nullptr, [](const ns::Notification&) {
        std::vector<std::string> made;
        GroupManager::defaultManager()->fetchGroupList([&](CEIMList& groups) {
            for (std::int32_t i = 0; i < groups.count(); ++i) {
                const auto group = groups.objectAtIndexAs<CEIMKVGroup>(i);
                if (group) made.push_back(group->groupID());
            }
        });
        // Said from the main queue: the announcement comes under the list's lock, and a command
        // the line triggers must not find the lock still taken.
        dispatch::mainQueue().async([made] {
            std::lock_guard lock(gGroupsMutex);
            for (const std::string& gid : made) {
                if (gGroupsSeen.insert(gid).second) say("groupcreated " + gid);
            }
        });
    });
    (void)center.addObserverForName(GroupManager::kNewInvationNotification, nullptr, [](const ns::Notification& n) {
        const auto notice = std::dynamic_pointer_cast<CEIMKVGroupNotificationMsg>(objectAt(n, GroupManager::kGroupNotificatioMsgKey));
        if (!notice) return;
        {
            std::lock_guard lock(gGroupsMutex);
            gInvitations[notice->groupID()] = notice;
        }
        say("groupinvited " + notice->groupID() + " " + notice->fromJID());
    });
    (void)center.addObserverForName(GroupManager::kSuccessJoinGroupNotification, nullptr, [](const ns::Notification& n) {
        const auto group = std::dynamic_pointer_cast<CEIMKVGroup>(objectAt(n, GroupManager::kGroupInfoKey));
        if (!group) return;
        {
            std::lock_guard lock(gGroupsMutex);
            gGroupsSeen.insert(group->groupID());
        }
        say("groupjoined " + group->groupID());
    });
    (void)center.addObserverForName(GroupManager::kNewGroupMessageNotification, nullptr, [](const ns::Notification& n) {
        const auto msg = std::dynamic_pointer_cast<CEIMKVGroupMsg>(objectAt(n, GroupManager::kGroupMessageKey));
        if (!msg) return;
        if (const auto task = msg->FTTask()) {
            {
                std::lock_guard lock(gOffersMutex);
                gOffers[task->TaskID()] = task;
            }
            say("goffered " + msg->groupID() + " " + msg->FromJID() + " " + task->TaskID());
            return;
        }
        say("greceived " + msg->groupID() + " " + msg->FromJID() + " " + oneLine(msg->Msg()));
    });
    (void)center.addObserverForName(FileTransferCenter::kGMGroupFileTransferResultNotification, nullptr,
                                    [](const ns::Notification& n) {
                                        const auto& info = n.userInfo.dictionary();
                                        const auto task = std::dynamic_pointer_cast<CEIMFTTask>(
                                            objectAt(n, FileTransferCenter::kGMGroupFTTaskKey));
                                        const ns::Value* code = info.find(FileTransferCenter::kGMGroupResultKey);
                                        if (!task || code == nullptr) return;
                                        say("gtransfer " + task->TaskID() + " " + std::to_string(task->TaskType()) +
                                            " " + std::to_string(code->intValue()));
                                    });
}

// A picture to the group `gid`: its file is copied into the account's picture folder for the
// group and sent in a group message, whose upload the group manager starts. Answers the task id,
// or an error text.
std::string sendGroupPicture(const std::string& gid, const std::string& source)
{
    std::error_code ec;
    const auto me = CoreData::sharedCoreData()->curContact();
    if (!me || !std::filesystem::is_regular_file(source, ec)) return "error gpicture " + gid;
    auto task = std::make_shared<CEIMFTTask_Image>();
    task->setTaskID(KArith::StringWithGUID());
    task->setImgID(task->TaskID());
    task->setTaskType(kFTTaskSend);
    task->setFormType(kFTFormGroupMsg);
    task->setFileType(kFTFileImage);
    task->setGroupID(gid);
    task->setSenderJID(me->JID());
    const auto file = task->FileInfo();
    file->setFileName(std::filesystem::path(source).filename().string());
    const auto path = extraFilePathName(*task);
    if (!path) return "error gpicture " + gid;
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
    std::filesystem::copy_file(source, *path, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return "error gpicture " + ec.message();
    file->setFilePathName(*path);
    file->setFileSize(static_cast<std::int32_t>(std::filesystem::file_size(*path)));
    file->setFileHash(KArith::FileMD5(*path).value_or(std::string()));
    file->setFileModifyTime(KArith::localCurrentData());

    auto msg = std::make_shared<CEIMKVGroupMsg>();
    msg->setgroupID(gid);
    msg->setMsgSubType(kMsgSubTypeSent);
    msg->setFace(kFaceImage);
    msg->setMsg(task->ImgID());
    msg->setStamp(KArith::localCurrentData());
    msg->setFTTask(task);
    (void)send(msg);
    return "gpicture " + task->TaskID();
}

// The stored transfer tasks of the group's messages.
void listGroupFiles(const std::string& gid)
{
    const auto company = CoreData::sharedCoreData()->locCorp();
    std::vector<std::shared_ptr<CEIMFTTask>> tasks;
    if (company && Database::sharedDatabase()->database().MU_FTTask_QueryTasksWithFormTypecompanyIDgroupIDtaskList(
                       kFTFormGroupMsg, company->ObjID(), gid, &tasks)) {
        for (const auto& task : tasks) {
            say("gfiles " + std::to_string(task->TaskType()) + " " + std::to_string(task->Status()) + " " +
                std::to_string(task->FileInfo()->FileSize()) + " " + task->FileInfo()->FilePathName());
        }
    }
    say("end gfiles");
}

std::string groupCommand(const std::string& command, const std::string& gid, const std::string& rest)
{
    const auto manager = GroupManager::defaultManager();
    if (command == "creategroup") {
        const int rc = NetCenter::sharedNetCenter()->eimProcess().createGroupWithNametitlememberJIDs(gid, "", "");
        return rc == 0 ? "creatinggroup " + gid : "error creategroup " + std::to_string(rc);
    }
    if (command == "invite") {
        const auto service = NetCenter::sharedNetCenter()->groupService();
        bool listed = false;
        {
            std::lock_guard lock(gGroupsMutex);
            listed = gGroupsSeen.count(gid) != 0;
        }
        if (!service || !listed) return "error invite " + gid;
        service->initContactstoGroupWithGID({rest}, gid);
        return "inviting " + gid + " " + rest;
    }
    if (command == "accept") {
        std::shared_ptr<CEIMKVGroupNotificationMsg> notice;
        {
            std::lock_guard lock(gGroupsMutex);
            const auto it = gInvitations.find(gid);
            if (it != gInvitations.end()) notice = it->second;
        }
        if (!notice) return "error accept " + gid;
        manager->acceptJoinGroupWithGIDWithNotificationMsg(notice);
        return "accepting " + gid;
    }
    if (command == "gpicture") return sendGroupPicture(gid, rest);
    if (command == "gfiles") {
        listGroupFiles(gid);
        return {};
    }
    if (command == "gsend") {
        auto msg = std::make_shared<CEIMKVGroupMsg>();
        msg->setgroupID(gid);
        msg->setMsgSubType(kMsgSubTypeSent);
        msg->setFace(kFaceText);
        msg->setMsg(unescaped(rest));
        msg->setStamp(KArith::localCurrentData());
        return "gsent " + std::to_string(send(msg));
    }
    // ghistory
    std::vector<std::shared_ptr<CEIMKVGroupMsg>> list;
    (void)Database::sharedDatabase()->database().MU_KVGroupMsg_QueryDatagroupIDrangeinterval(list, gid, {0, 1000}, 0);
    for (const auto& m : list) {
        say("ghistory " + std::to_string(m->MsgSubType()) + " " + std::to_string(m->Status()) + " " + m->FromJID() +
            " " + oneLine(m->Msg()));
    }
    return "end ghistory";
}

// ---- broadcasts ----

// The stored broadcasts with their replies.
void listBroadcasts(KovaltService& service)
{
    for (const auto& b : service.loadBroadcastMessages({0, 1000})) {
        if (!b) continue;
        say("brthistory " + b->Mid() + " " + std::to_string(b->MsgSubType()) + " " + std::to_string(b->Status()) + " " +
            std::to_string(b->NcType()) + " " + b->FromJID() + " " + oneWord(b->Subject()) + " " + oneLine(b->Msg()));
        for (const auto& r : b->RevertMsgList()) {
            if (!r) continue;
            say("brthistoryreply " + b->Mid() + " " + std::to_string(r->MsgSubType()) + " " +
                std::to_string(r->Status()) + " " + r->FromJID() + " " + oneLine(r->Msg()));
        }
    }
    say("end brthistory");
}

// A reply to the stored broadcast `mid` of someone else, to its sender, quoting it, as the
// broadcast screen builds it. Answers the reply's record id, or an error text.
std::string replyToBroadcast(KovaltService& service, const std::string& mid, const std::string& text)
{
    const auto original = service.loadBrtMessageWithMid(mid);
    const auto me = CoreData::sharedCoreData()->curContact();
    const auto own = CoreData::sharedCoreData()->locCorp();
    const std::size_t at = original ? original->FromJID().find('@') : std::string::npos;
    if (!original || !me || original->BrtType() == kBrtSent || at == std::string::npos) return "error brtreply " + mid;
    auto reply = std::make_shared<CEIMBrtMsg>();
    reply->setMsgType(kMsgTypeBrt);
    reply->setMsgSubType(kMsgSubTypeSent);
    reply->setBrtType(kBrtSent);
    reply->setFormType(kBrtFormMulti);
    reply->setNcType(kNcTypeReply);
    reply->setStatus(kMsgStatusSending);
    reply->setStamp(KArith::localCurrentData());
    reply->setMTime(reply->Stamp());
    reply->setFromJID(me->JID());
    reply->setFromName(me->Name());
    reply->setFromUID(me->ObjID());
    reply->setMsg(text);
    auto quote = std::make_shared<CEIMBrtReMsg>();
    quote->setMid(original->Mid());
    quote->setStamp(original->Stamp());
    quote->setFormType(original->FormType());
    quote->setFace(static_cast<std::int16_t>(original->Face()));
    quote->setSubject(original->Subject());
    quote->setMsg(original->Msg());
    reply->setReBrtMsg(quote);
    auto to = std::make_shared<CEIMToElementInfo>();
    const std::string company = original->FromJID().substr(at + 1);
    to->setCompanyID(company);
    to->setCompanyType(own && own->ObjID() == company ? kToOwnCompany : kToPartnerCompany);
    to->setToUsers(original->FromJID().substr(0, at));
    to->setToUserNames(original->FromName());
    auto tos = std::make_shared<CEIMToInfo>();
    tos->setToElementList({to});
    reply->setTos(tos);
    return "brtreplying " + std::to_string(send(reply));
}

// Runs one command line; false for "quit".
bool run(const std::string& line, KovaltService& service)
{
    std::istringstream in(line);
    std::string command, first;
    in >> command >> first;
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    if (command == "quit") return false;
    if (command == "login") {
        auto info = std::make_shared<CEIMLoginInfo>();
        info->setLoginName(first);
        info->setPswd(rest);
        KSError error;
        if (!service.connectToServererror(info, &error)) say("failure " + std::to_string(error.code));
    } else if (command == "send") {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID(first);
        msg->setMsgSubType(kMsgSubTypeSent);
        msg->setFace(kFaceText);
        msg->setMsg(unescaped(rest));
        say("sent " + std::to_string(IM::sharedIM()->sendSucMsglocation(msg, nullptr)));
    } else if (command == "room") {
        auto msg = std::make_shared<CEIMMUCMsg>();
        msg->setRoomID(first);
        msg->setMsgSubType(kMsgSubTypeSent);
        msg->setMsg(unescaped(rest));
        say("sent " + std::to_string(IM::sharedIM()->sendMucMsglocation(msg, nullptr)));
    } else if (command == "createroom") {
        std::vector<std::string> jids;
        std::istringstream members(rest);
        for (std::string jid; members >> jid;) jids.push_back(jid);
        say(createRoom(first, jids));
    } else if (command == "history") {
        std::vector<std::shared_ptr<CEIMSUCMsg>> list;
        if (Database::sharedDatabase()->database().MU_SUCMsg_QueryDatawithJIDcountLimitoffsetinterval(&list, first, 1000,
                                                                                                       0, 0)) {
            for (const auto& m : list) {
                say("history " + std::to_string(m->MsgSubType()) + " " + std::to_string(m->Status()) + " " +
                    oneLine(m->Msg()));
            }
        }
        say("end history");
    } else if (command == "roomhistory") {
        std::vector<std::shared_ptr<CEIMMUCMsg>> list;
        Database::sharedDatabase()->database().MU_MUCMsg_QueryDataroomID(list, first);
        for (const auto& m : list) say("roomhistory " + m->FromUID() + " " + oneLine(m->Msg()));
        say("end roomhistory");
    } else if (command == "picture") {
        say(sendPicture(first, rest));
    } else if (command == "receive") {
        std::shared_ptr<CEIMFTTask> task;
        {
            std::lock_guard lock(gOffersMutex);
            const auto it = gOffers.find(first);
            if (it != gOffers.end()) task = it->second;
        }
        if (!task) {
            say("error receive " + first);
        } else if (startReceive(*task, false) != 0) {
            say("error receive " + first + " no room");
        }
    } else if (command == "files") {
        listFiles(first);
    } else if (command == "brthistory") {
        listBroadcasts(service);
    } else if (command == "brtreply") {
        say(replyToBroadcast(service, first, unescaped(rest)));
    } else if (command == "creategroup" || command == "invite" || command == "accept" || command == "gsend" ||
               command == "ghistory" || command == "gpicture" || command == "gfiles") {
        if (const std::string answer = groupCommand(command, first, rest); !answer.empty()) say(answer);
    } else if (!command.empty()) {
        say("error unknown command " + command);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dataDir = option(argc, argv, "--data-dir");
    const std::string control = option(argc, argv, "--control");
    const std::string ca = option(argc, argv, "--ca");
    if (dataDir.empty() || control.empty()) {
        std::cerr << "usage: kv_e2e_client --data-dir DIR --control URL --ca FILE [--protocol tcp|https]"
                     " [--templates DIR] [--groups]\n";
        return 2;
    }
    dispatch::setMainThread();
    ns::FileManager::defaultManager().setDataRoot(dataDir);
    const std::string templates = option(argc, argv, "--templates");
    if (!templates.empty()) Database::setTemplateDirectory(templates);

    ns::Dictionary configure;
    configure.set("Controls", ns::Value(ns::Array{ns::Value(control)}));
    configure.set("QueryService", ns::Value(control + "/client/eim/service"));
    configure.set("Protocol", ns::Value(option(argc, argv, "--protocol", "tcp")));
    configure.set("TrustedCAFile", ns::Value(ca));
    configure.set("NetworkStatus", ns::Value(std::string("wifi")));
    const bool groups = std::find(argv + 1, argv + argc, std::string("--groups")) != argv + argc;
    if (groups) configure.set("GroupService", ns::Value(true));
    const ns::Bundle bundle(dataDir);
    const auto config = KSApplyConfigureDictionary(configure, bundle);

    Reporter reporter;
    KovaltService& service = KovaltService::sharedKovaltService();
    service.setDelegate(&reporter);
    service.setFtDelegate(&reporter);
    service.initializeService(config);
    if (groups) observeGroups();
    say("ready");

    std::string pending;
    for (;;) {
        dispatch::drainMain();
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        bool going = true;
        for (std::size_t nl; going && (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            going = run(line, service);
        }
        if (!going) break;
    }
    service.disconnectToServer();
    dispatch::runMainFor(0.2);
    service.setDelegate(nullptr);
    service.setFtDelegate(nullptr);
    return 0;
}
