#include "tests/support/fakes/FakeCoreData.h"

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMCMNMsg_Memo.h"
#include "EIMObject/CEIMCMNMsg_UnionInfo.h"
#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMObject/CEIMUserMsg.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMvCard.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/RoomEventRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EIMStruct/SystemMsgRecords.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/UdefGroupData.h"

namespace kvfake {

// Creates the held objects up front, so code under test gets a non-null contact, company, group,
// configuration and message list without any set-up. These are freshly built objects; a test that
// needs particular contents fills them through the accessors or replaces the contact and company
// through the setters.
FakeCoreData::FakeCoreData()
    : curContact_(std::make_shared<CEIMLocContact>()),
      locCorp_(std::make_shared<CEIMLocCompany>()),
      unCorp_(std::make_shared<KSUnCorp>()),
      udefGroup_(std::make_shared<KSUdefGroup>()),
      userConfig_(std::make_shared<UserConfig>()),
      messageList_(std::make_shared<CEIMList>())
{
}

FakeCoreData::~FakeCoreData() = default;

std::shared_ptr<CEIMLocContact> FakeCoreData::curContact()
{
    // The returned pointer is copied while the lock is held, so a setCurContact on another thread
    // cannot change the member in the middle of the copy. The lock covers the pointer and not the
    // contact behind it: callers share one object and see each other's changes to it. This mutex
    // is separate from the one guarding the recorded calls.
    std::lock_guard lock(fieldsMutex_);
    return curContact_;
}
std::shared_ptr<CEIMLocCompany> FakeCoreData::locCorp()
{
    std::lock_guard lock(fieldsMutex_);
    return locCorp_;
}
// This accessor and the next three take no lock because nothing in this file reassigns their
// members after construction. Adding a setter for one of them would mean locking fieldsMutex_ in
// both places, as the contact and the company do.
std::shared_ptr<KSUnCorp> FakeCoreData::unCorp() { return unCorp_; }
std::shared_ptr<KSUdefGroup> FakeCoreData::udefGroup() { return udefGroup_; }
std::shared_ptr<UserConfig> FakeCoreData::userConfig() { return userConfig_; }
std::shared_ptr<CEIMList> FakeCoreData::messageList() { return messageList_; }
// Comes from the static accessor of UdefGroupData and not from a member, so this fake neither
// creates nor resets that object. A test that changes it should not expect a new FakeCoreData to
// bring back the earlier state.
std::shared_ptr<UdefGroupData> FakeCoreData::udefGroupData() { return UdefGroupData::sharedUdefGroupData(); }

// Replaces the contact for later curContact calls; callers that already hold the old pointer keep
// the old object alive. Null is stored as it is, after which curContact returns null. The change
// is not recorded, so a test checks it by reading curContact and not through calls().
void FakeCoreData::setCurContact(std::shared_ptr<CEIMLocContact> contact)
{
    std::lock_guard lock(fieldsMutex_);
    curContact_ = std::move(contact);
}

void FakeCoreData::setLocCorp(std::shared_ptr<CEIMLocCompany> company)
{
    std::lock_guard lock(fieldsMutex_);
    locCorp_ = std::move(company);
}

void FakeCoreData::initSystemData(int clientKind)
{
    // The pattern of the operations below: record first, then answer, both with the same text.
    // That text is the key tests use in callsOf and setAnswer, so a renamed or mistyped one
    // compiles but finds no calls or falls back to the default. The two steps lock the recorder
    // separately, so a setAnswer from another thread can still land between them and apply to this
    // call.
    record("initSystemData", {describe(clientKind)});
    // For void the answer template compiles to an empty body, so this line has no effect, and an
    // answer set for a void operation is ignored.
    return answer<void>("initSystemData");
}

void FakeCoreData::startDownloadServiceDataloginInfo(bool afterReconnection, const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    // Describing a shared pointer converts it to an ns::Object pointer, which needs the complete
    // class; this is why the headers of the argument classes are included above. The text is the
    // class name, or "nil" for null, so a call with afterReconnection true and no login info is
    // recorded as "YES", "nil".
    record("startDownloadServiceDataloginInfo", {describe(afterReconnection), describe(loginInfo)});
    return answer<void>("startDownloadServiceDataloginInfo");
}

void FakeCoreData::dataManagement()
{
    record("dataManagement", {});
    return answer<void>("dataManagement");
}

// Only the request is noted. The current contact, the company and the other held objects stay as
// they were, as do the answers a test has set.
void FakeCoreData::resetUserData()
{
    record("resetUserData", {});
    return answer<void>("resetUserData");
}

void FakeCoreData::setOfflineStatus()
{
    record("setOfflineStatus", {});
    return answer<void>("setOfflineStatus");
}

void FakeCoreData::setOfflineStatusForiPad()
{
    record("setOfflineStatusForiPad", {});
    return answer<void>("setOfflineStatusForiPad");
}

void FakeCoreData::loadDataFromDatabaseForiPadWithJID(const std::string& jid)
{
    record("loadDataFromDatabaseForiPadWithJID", {describe(jid)});
    return answer<void>("loadDataFromDatabaseForiPadWithJID");
}

void FakeCoreData::loadDataFromDatabaseForSwitchAccount(const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    record("loadDataFromDatabaseForSwitchAccount", {describe(loginInfo)});
    return answer<void>("loadDataFromDatabaseForSwitchAccount");
}

void FakeCoreData::saveLoginInfo(const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    record("saveLoginInfo", {describe(loginInfo)});
    return answer<void>("saveLoginInfo");
}

void FakeCoreData::updateLoginInfoOptionValue(const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    record("updateLoginInfoOptionValue", {describe(loginInfo)});
    return answer<void>("updateLoginInfoOptionValue");
}

void FakeCoreData::stopStep()
{
    record("stopStep", {});
    return answer<void>("stopStep");
}

void FakeCoreData::setIsAutoLogin(bool isAutoLogin)
{
    record("setIsAutoLogin", {describe(isAutoLogin)});
    return answer<void>("setIsAutoLogin");
}

std::uint8_t FakeCoreData::serviceConfig(int key)
{
    record("serviceConfig", {describe(key)});
    // The stored answer must have exactly the type std::uint8_t. setAnswer("serviceConfig", 1)
    // stores an int, the cast to std::uint8_t finds no match, and the result is 0;
    // setAnswer("serviceConfig", std::uint8_t{1}) gives 1. The key plays no part in the choice, so
    // different keys get the same value.
    return answer<std::uint8_t>("serviceConfig");
}

// The value is recorded but not kept: a later serviceConfig call still returns its own set answer
// or 0. The byte is written as a number, so 65 appears as "65" and not as a letter.
void FakeCoreData::setServiceConfigvalue(int key, std::uint8_t value)
{
    record("setServiceConfigvalue", {describe(key), describe(value)});
    return answer<void>("setServiceConfigvalue");
}

// Nothing is created, even with createNewIfNotExist true: the result is null until a test sets an
// answer. The flag shows up only in the record, as its third argument, and a missing name appears
// there as "nil".
std::shared_ptr<CEIMContact> FakeCoreData::contactnamecreateNewIfNotExist(const std::string& jid, const std::optional<std::string>& name, bool createNewIfNotExist)
{
    record("contactnamecreateNewIfNotExist", {describe(jid), describe(name), describe(createNewIfNotExist)});
    return answer<std::shared_ptr<CEIMContact>>("contactnamecreateNewIfNotExist");
}

std::shared_ptr<CEIMContact> FakeCoreData::contactnamecreateStrangerIfNotExist(const std::string& jid, const std::optional<std::string>& name, bool createStrangerIfNotExist)
{
    record("contactnamecreateStrangerIfNotExist", {describe(jid), describe(name), describe(createStrangerIfNotExist)});
    // The answer must be set as std::shared_ptr<CEIMContact>. A pointer typed to another class,
    // even a derived one, does not match the cast and comes back as null. The sibling operations
    // that return a contact each have their own key, so an answer set for one does not reach the
    // others.
    return answer<std::shared_ptr<CEIMContact>>("contactnamecreateStrangerIfNotExist");
}

std::shared_ptr<CEIMContact> FakeCoreData::createTemporaryContactname(const std::string& jid, const std::optional<std::string>& name)
{
    record("createTemporaryContactname", {describe(jid), describe(name)});
    return answer<std::shared_ptr<CEIMContact>>("createTemporaryContactname");
}

std::shared_ptr<CEIMContact> FakeCoreData::contactWithUID(const std::string& uid)
{
    record("contactWithUID", {describe(uid)});
    return answer<std::shared_ptr<CEIMContact>>("contactWithUID");
}

std::shared_ptr<CEIMDept> FakeCoreData::deptObj(const std::string& deptId)
{
    record("deptObj", {describe(deptId)});
    return answer<std::shared_ptr<CEIMDept>>("deptObj");
}

std::shared_ptr<CEIMTitle> FakeCoreData::titleObj(const std::string& titleId)
{
    record("titleObj", {describe(titleId)});
    return answer<std::shared_ptr<CEIMTitle>>("titleObj");
}

std::shared_ptr<CEIMCompany> FakeCoreData::companyWithCID(const std::string& cid)
{
    record("companyWithCID", {describe(cid)});
    return answer<std::shared_ptr<CEIMCompany>>("companyWithCID");
}

void FakeCoreData::reloadOrg()
{
    record("reloadOrg", {});
    return answer<void>("reloadOrg");
}

void FakeCoreData::reloadUdefGroup()
{
    record("reloadUdefGroup", {});
    return answer<void>("reloadUdefGroup");
}

void FakeCoreData::reloadUnCorp()
{
    record("reloadUnCorp", {});
    return answer<void>("reloadUnCorp");
}

void FakeCoreData::loadGroupContacts(const std::shared_ptr<CEIMGroup>& group)
{
    record("loadGroupContacts", {describe(group)});
    return answer<void>("loadGroupContacts");
}

void FakeCoreData::loadUnCorpContacts(const std::shared_ptr<CEIMunCompany>& company)
{
    record("loadUnCorpContacts", {describe(company)});
    return answer<void>("loadUnCorpContacts");
}

void FakeCoreData::updateCorpInfo()
{
    record("updateCorpInfo", {});
    return answer<void>("updateCorpInfo");
}

// Returns 0 when no answer is set. Code that treats 0 as a particular outcome will take that path
// in a test that sets nothing.
int FakeCoreData::loadCorpInfo()
{
    record("loadCorpInfo", {});
    return answer<int>("loadCorpInfo");
}

void FakeCoreData::updateUnCorpInfo(const std::string& cid)
{
    record("updateUnCorpInfo", {describe(cid)});
    return answer<void>("updateUnCorpInfo");
}

int FakeCoreData::loadUnCorpInfo(const std::string& cid)
{
    record("loadUnCorpInfo", {describe(cid)});
    return answer<int>("loadUnCorpInfo");
}

// Returns false by default and starts no download, even when downloadIfNot is true; no updateVCard
// call appears in the record as a consequence. Tests look at the second argument, "YES" or "NO",
// to see whether a download was asked for.
bool FakeCoreData::checkVCardIsExistdownloadIfNot(const std::string& jid, bool downloadIfNot)
{
    record("checkVCardIsExistdownloadIfNot", {describe(jid), describe(downloadIfNot)});
    return answer<bool>("checkVCardIsExistdownloadIfNot");
}

std::shared_ptr<CEIMvCard> FakeCoreData::loadVCard(const std::string& jid)
{
    record("loadVCard", {describe(jid)});
    // The answer is a copy of the shared pointer, not of the card. Repeated calls therefore hand
    // out the same object, and a change made by the code under test is visible to the test and to
    // later callers.
    return answer<std::shared_ptr<CEIMvCard>>("loadVCard");
}

std::shared_ptr<CEIMvCard> FakeCoreData::loadVCardFromDatabase(const std::string& jid)
{
    record("loadVCardFromDatabase", {describe(jid)});
    return answer<std::shared_ptr<CEIMvCard>>("loadVCardFromDatabase");
}

void FakeCoreData::updateVCard(const std::string& jid)
{
    record("updateVCard", {describe(jid)});
    return answer<void>("updateVCard");
}

void FakeCoreData::deleteVCardPhoto()
{
    record("deleteVCardPhoto", {});
    return answer<void>("deleteVCardPhoto");
}

void FakeCoreData::updateVCardPhotophotoPath(const std::string& photoType, const std::string& photoPath)
{
    record("updateVCardPhotophotoPath", {describe(photoType), describe(photoPath)});
    return answer<void>("updateVCardPhotophotoPath");
}

void FakeCoreData::loadNextPageRecentMessages()
{
    record("loadNextPageRecentMessages", {});
    return answer<void>("loadNextPageRecentMessages");
}

void FakeCoreData::loadNextPageSucMessagesoffset(const std::string& peerJid, int offset)
{
    record("loadNextPageSucMessagesoffset", {describe(peerJid), describe(offset)});
    return answer<void>("loadNextPageSucMessagesoffset");
}

void FakeCoreData::loadNextPageMucMessagesoffset(const std::string& roomId, int offset)
{
    record("loadNextPageMucMessagesoffset", {describe(roomId), describe(offset)});
    return answer<void>("loadNextPageMucMessagesoffset");
}

void FakeCoreData::loadNextPageSysMessage(int offset)
{
    record("loadNextPageSysMessage", {describe(offset)});
    return answer<void>("loadNextPageSysMessage");
}

// The list is an output parameter that stays untouched; the record holds its size at the time of
// the call. A caller passing an empty list is recorded with "[0]" and gets it back empty, and
// setAnswer cannot fill it.
void FakeCoreData::loadSUCMsgWithJIDoffsetmsgList(const std::string& peerJid, int offset, std::vector<std::shared_ptr<CEIMSUCMsg>>& msgList)
{
    record("loadSUCMsgWithJIDoffsetmsgList", {describe(peerJid), describe(offset), describe(msgList)});
    return answer<void>("loadSUCMsgWithJIDoffsetmsgList");
}

void FakeCoreData::loadMucMsgWithRoomIDoffsetmsgList(const std::string& roomId, int offset, std::vector<std::shared_ptr<CEIMMUCMsg>>& msgList)
{
    record("loadMucMsgWithRoomIDoffsetmsgList", {describe(roomId), describe(offset), describe(msgList)});
    return answer<void>("loadMucMsgWithRoomIDoffsetmsgList");
}

void FakeCoreData::loadDetailMessageForRecentMsgdetailsList(const std::shared_ptr<CEIMRecentMsg>& recent, std::vector<std::shared_ptr<ns::Object>>& detailsList)
{
    record("loadDetailMessageForRecentMsgdetailsList", {describe(recent), describe(detailsList)});
    return answer<void>("loadDetailMessageForRecentMsgdetailsList");
}

std::vector<std::shared_ptr<CEIMBrtMsg>> FakeCoreData::loadBroadcastMessages(Range range)
{
    record("loadBroadcastMessages", {describe(range)});
    return answer<std::vector<std::shared_ptr<CEIMBrtMsg>>>("loadBroadcastMessages");
}

// Recorded and answered under "loadMUCRoomRecentMsg", without the "try" of the method's name, so
// tests must use that key. The answer type is the plain vector: setting an optional would not
// match. The returned optional is engaged in either case, holding an empty vector when no answer
// is set, so callers do not see nullopt here.
std::optional<std::vector<std::shared_ptr<CEIMMUCRoom>>> FakeCoreData::tryLoadMUCRoomRecentMsg(Range range)
{
    record("loadMUCRoomRecentMsg", {describe(range)});
    return answer<std::vector<std::shared_ptr<CEIMMUCRoom>>>("loadMUCRoomRecentMsg");
}

std::shared_ptr<CEIMBrtMsg> FakeCoreData::loadBrtMessageWithMid(const std::string& mid)
{
    record("loadBrtMessageWithMid", {describe(mid)});
    return answer<std::shared_ptr<CEIMBrtMsg>>("loadBrtMessageWithMid");
}

void FakeCoreData::reprocessingUserMsgstartFTTask(const std::shared_ptr<CEIMUserMsg>& msg, bool startFTTask)
{
    record("reprocessingUserMsgstartFTTask", {describe(msg), describe(startFTTask)});
    return answer<void>("reprocessingUserMsgstartFTTask");
}

void FakeCoreData::processExtMsgToObjectList(const std::shared_ptr<CEIMBrtMsg>& brtMsg)
{
    record("processExtMsgToObjectList", {describe(brtMsg)});
    return answer<void>("processExtMsgToObjectList");
}

void FakeCoreData::deleteSucMsg(const std::shared_ptr<CEIMSUCMsg>& msg)
{
    record("deleteSucMsg", {describe(msg)});
    return answer<void>("deleteSucMsg");
}

void FakeCoreData::deleteMucMsg(const std::shared_ptr<CEIMMUCMsg>& msg)
{
    record("deleteMucMsg", {describe(msg)});
    return answer<void>("deleteMucMsg");
}

void FakeCoreData::removeIMessage(const std::shared_ptr<CEIMUserMsg>& msg)
{
    record("removeIMessage", {describe(msg)});
    return answer<void>("removeIMessage");
}

void FakeCoreData::clearMessage(int kind)
{
    record("clearMessage", {describe(kind)});
    return answer<void>("clearMessage");
}

void FakeCoreData::clearDownloadFiles()
{
    record("clearDownloadFiles", {});
    return answer<void>("clearDownloadFiles");
}

// The disk is not read. Since the result type is std::uintmax_t, a test must set
// std::uintmax_t{1024}; a bare 1024 is stored as an int and the size comes back as 0.
std::uintmax_t FakeCoreData::folderSizeAtPath(const std::filesystem::path& path)
{
    record("folderSizeAtPath", {describe(path)});
    return answer<std::uintmax_t>("folderSizeAtPath");
}

// The record attr refers to is not filled in, so the caller reads back whatever it held before the
// call. Code that relies on this query to set its fields must initialise them first.
void FakeCoreData::queryMessageInDatabaseattr(const std::string& msgId, T_MU_MsgIndexAttr& attr)
{
    record("queryMessageInDatabaseattr", {describe(msgId), describe(attr)});
    return answer<void>("queryMessageInDatabaseattr");
}

void FakeCoreData::popMessage(const std::string& msgId)
{
    record("popMessage", {describe(msgId)});
    return answer<void>("popMessage");
}

// The text is recorded but not parsed: each call returns the one date set by the test, or a
// default-constructed ns::Date, whatever string comes in.
ns::Date FakeCoreData::dateFromString(const std::string& text)
{
    record("dateFromString", {describe(text)});
    return answer<ns::Date>("dateFromString");
}

std::shared_ptr<CEIMRecentMsg> FakeCoreData::loadRecentMsgWithJID(const std::string& peerJid)
{
    record("loadRecentMsgWithJID", {describe(peerJid)});
    return answer<std::shared_ptr<CEIMRecentMsg>>("loadRecentMsgWithJID");
}

std::shared_ptr<CEIMRecentMsg> FakeCoreData::loadRecentMsgWithRoomID(const std::string& roomId)
{
    record("loadRecentMsgWithRoomID", {describe(roomId)});
    return answer<std::shared_ptr<CEIMRecentMsg>>("loadRecentMsgWithRoomID");
}

// Has the same argument and result type as loadRecentMsgWithRoomID but a separate key. A test
// whose code may go through either one has to set both answers.
std::shared_ptr<CEIMRecentMsg> FakeCoreData::queryMUCRoomRecentMsg(const std::string& roomId)
{
    record("queryMUCRoomRecentMsg", {describe(roomId)});
    return answer<std::shared_ptr<CEIMRecentMsg>>("queryMUCRoomRecentMsg");
}

int FakeCoreData::recentMsgSumUnreadCount()
{
    record("recentMsgSumUnreadCount", {});
    return answer<int>("recentMsgSumUnreadCount");
}

void FakeCoreData::deleteMessage(const std::shared_ptr<CEIMRecentMsg>& recent)
{
    record("deleteMessage", {describe(recent)});
    return answer<void>("deleteMessage");
}

void FakeCoreData::closeRecentMessage(const std::shared_ptr<CEIMRecentMsg>& recent)
{
    record("closeRecentMessage", {describe(recent)});
    return answer<void>("closeRecentMessage");
}

void FakeCoreData::updateRecentmsgStatusRead(const std::shared_ptr<CEIMRecentMsg>& recent)
{
    record("updateRecentmsgStatusRead", {describe(recent)});
    return answer<void>("updateRecentmsgStatusRead");
}

void FakeCoreData::updateRecentmsgStatusReadWithMsgRecordID(const std::string& msgRecordId)
{
    record("updateRecentmsgStatusReadWithMsgRecordID", {describe(msgRecordId)});
    return answer<void>("updateRecentmsgStatusReadWithMsgRecordID");
}

// Answers are kept per operation and not per argument, so setting true makes each peer look like
// the one on screen. A test that needs different results for two peers has to change the answer
// between the calls.
bool FakeCoreData::isCurrentSUCView(const std::string& peerJid)
{
    record("isCurrentSUCView", {describe(peerJid)});
    return answer<bool>("isCurrentSUCView");
}

bool FakeCoreData::isCurrentMUCView(const std::string& roomId)
{
    record("isCurrentMUCView", {describe(roomId)});
    return answer<bool>("isCurrentMUCView");
}

void FakeCoreData::saveSucMsgstatusupdateRecentMsg(const std::shared_ptr<CEIMSUCMsg>& msg, int status, bool updateRecentMsg)
{
    record("saveSucMsgstatusupdateRecentMsg", {describe(msg), describe(status), describe(updateRecentMsg)});
    return answer<void>("saveSucMsgstatusupdateRecentMsg");
}

void FakeCoreData::sucMsgfromJIDsentStatus(const std::shared_ptr<CEIMSUCMsg>& msg, const std::string& peerJid, bool sent)
{
    record("sucMsgfromJIDsentStatus", {describe(msg), describe(peerJid), describe(sent)});
    return answer<void>("sucMsgfromJIDsentStatus");
}

void FakeCoreData::saveLocationbusinessTyperecordid(const std::shared_ptr<CEIMUserLocation>& location, int businessType, std::int64_t recordId)
{
    record("saveLocationbusinessTyperecordid", {describe(location), describe(businessType), describe(recordId)});
    return answer<void>("saveLocationbusinessTyperecordid");
}

std::shared_ptr<CEIMUserLocation> FakeCoreData::queryLocationInDatabaserecordid(int businessType, std::int64_t recordId)
{
    record("queryLocationInDatabaserecordid", {describe(businessType), describe(recordId)});
    return answer<std::shared_ptr<CEIMUserLocation>>("queryLocationInDatabaserecordid");
}

// Both ids are recorded in parameter order, old before new: business type 2 moving from 10 to 25
// gives "2", "10", "25". No stored location changes, so queryLocationInDatabaserecordid keeps
// giving its set answer.
void FakeCoreData::updateLocationoldBusinessRecordidnewBusinessRecordid(int businessType, std::int64_t oldRecordId, std::int64_t newRecordId)
{
    record("updateLocationoldBusinessRecordidnewBusinessRecordid", {describe(businessType), describe(oldRecordId), describe(newRecordId)});
    return answer<void>("updateLocationoldBusinessRecordidnewBusinessRecordid");
}

void FakeCoreData::updateFTResultWithTaskIDstatus(const std::string& taskId, int status)
{
    record("updateFTResultWithTaskIDstatus", {describe(taskId), describe(status)});
    return answer<void>("updateFTResultWithTaskIDstatus");
}

std::shared_ptr<CEIMMUCRoom> FakeCoreData::fetchMUCRoomcheckDB(const std::string& roomId, bool checkDB)
{
    record("fetchMUCRoomcheckDB", {describe(roomId), describe(checkDB)});
    return answer<std::shared_ptr<CEIMMUCRoom>>("fetchMUCRoomcheckDB");
}

void FakeCoreData::saveMucMsgisHistroy(const std::shared_ptr<CEIMMUCMsg>& msg, bool isHistory)
{
    // The key keeps the method's spelling, "Histroy". Lookups compare the exact text, so a test
    // using the corrected word would find no calls.
    record("saveMucMsgisHistroy", {describe(msg), describe(isHistory)});
    return answer<void>("saveMucMsgisHistroy");
}

void FakeCoreData::mucMsgroomIDsentStatus(const std::shared_ptr<CEIMMUCMsg>& msg, const std::string& roomId, bool sent)
{
    record("mucMsgroomIDsentStatus", {describe(msg), describe(roomId), describe(sent)});
    return answer<void>("mucMsgroomIDsentStatus");
}

void FakeCoreData::updateMucRoomStatusstatusnetStatus(const std::string& roomId, int status, int netStatus)
{
    record("updateMucRoomStatusstatusnetStatus", {describe(roomId), describe(status), describe(netStatus)});
    return answer<void>("updateMucRoomStatusstatusnetStatus");
}

std::shared_ptr<CEIMRecentMsg> FakeCoreData::saveRoomInfo(const std::shared_ptr<CEIMMUCRoom>& room)
{
    record("saveRoomInfo", {describe(room)});
    return answer<std::shared_ptr<CEIMRecentMsg>>("saveRoomInfo");
}

// The contacts are recorded only by their number, so two invited people and a room give "[2]" and
// the room's class name. Who was invited cannot be checked from the record.
void FakeCoreData::saveInvitedContactstoRoom(const std::vector<std::shared_ptr<CEIMContact>>& contacts, const std::shared_ptr<CEIMMUCRoom>& room)
{
    record("saveInvitedContactstoRoom", {describe(contacts), describe(room)});
    return answer<void>("saveInvitedContactstoRoom");
}

void FakeCoreData::iJoinRoomnetStatuscheckOtherContactsJoinStatus(const std::string& roomId, int netStatus, bool invitationsSent)
{
    record("iJoinRoomnetStatuscheckOtherContactsJoinStatus", {describe(roomId), describe(netStatus), describe(invitationsSent)});
    return answer<void>("iJoinRoomnetStatuscheckOtherContactsJoinStatus");
}

void FakeCoreData::otherContactEnterMucRoom(const std::shared_ptr<EIM_MUC_OtherUserStatus>& status)
{
    record("otherContactEnterMucRoom", {describe(status)});
    return answer<void>("otherContactEnterMucRoom");
}

void FakeCoreData::otherContactQuitMucRoom(const std::shared_ptr<EIM_MUC_OtherUserStatus>& status)
{
    record("otherContactQuitMucRoom", {describe(status)});
    return answer<void>("otherContactQuitMucRoom");
}

void FakeCoreData::handleServerRoomList(const std::shared_ptr<EIM_MUC_QueryRoomListResult>& roomList)
{
    record("handleServerRoomList", {describe(roomList)});
    return answer<void>("handleServerRoomList");
}

void FakeCoreData::handleServerRoomMemberList(const std::shared_ptr<EIM_MUC_RoomMemberList>& memberList)
{
    record("handleServerRoomMemberList", {describe(memberList)});
    return answer<void>("handleServerRoomMemberList");
}

// Arguments are recorded in parameter order: room "r1" closed by the user with reason 3 and net
// status 0 gives "r1", "YES", "3", "0". The last two are both ints, so swapping them would compile
// and show only in this order.
void FakeCoreData::roomClosedbyMereasonnetStatus(const std::string& roomId, bool byMe, int reason, int netStatus)
{
    record("roomClosedbyMereasonnetStatus", {describe(roomId), describe(byMe), describe(reason), describe(netStatus)});
    return answer<void>("roomClosedbyMereasonnetStatus");
}

void FakeCoreData::removeMucRoomQueryCache(const std::string& roomId)
{
    record("removeMucRoomQueryCache", {describe(roomId)});
    return answer<void>("removeMucRoomQueryCache");
}

// Without a set answer the result is a value-initialised CoreDataSaveResult, and the message
// itself is not changed. Tests that depend on a particular outcome should set a CoreDataSaveResult
// for this key; saveMemoMessage and saveUnionMessage have keys of their own.
CoreDataSaveResult FakeCoreData::saveExtmsg(const std::shared_ptr<CEIMBrtMsg>& brtMsg)
{
    record("saveExtmsg", {describe(brtMsg)});
    return answer<CoreDataSaveResult>("saveExtmsg");
}

void FakeCoreData::updateExtmsgstatusmid(std::int64_t recordId, int status, const std::optional<std::string>& mid)
{
    // An absent mid is written as "nil" while an empty one is written as an empty string, so the
    // two can be told apart. An actual mid with the text "nil" would look the same as an absent
    // one.
    record("updateExtmsgstatusmid", {describe(recordId), describe(status), describe(mid)});
    return answer<void>("updateExtmsgstatusmid");
}

void FakeCoreData::updateExtmsgNcStatusncStatus(const std::string& mid, int ncStatus)
{
    record("updateExtmsgNcStatusncStatus", {describe(mid), describe(ncStatus)});
    return answer<void>("updateExtmsgNcStatusncStatus");
}

void FakeCoreData::updateExtMsgStatus(const std::shared_ptr<CEIMBrtMsg>& brtMsg)
{
    record("updateExtMsgStatus", {describe(brtMsg)});
    return answer<void>("updateExtMsgStatus");
}

CoreDataSaveResult FakeCoreData::saveMemoMessage(const std::shared_ptr<CEIMCMNMsg_Memo>& memo)
{
    record("saveMemoMessage", {describe(memo)});
    return answer<CoreDataSaveResult>("saveMemoMessage");
}

CoreDataSaveResult FakeCoreData::saveUnionMessage(const std::shared_ptr<CEIMCMNMsg_UnionInfo>& notice)
{
    record("saveUnionMessage", {describe(notice)});
    return answer<CoreDataSaveResult>("saveUnionMessage");
}

void FakeCoreData::saveKovaltSystemMessage(const std::shared_ptr<EIM_SysMsg>& msg)
{
    record("saveKovaltSystemMessage", {describe(msg)});
    return answer<void>("saveKovaltSystemMessage");
}

void FakeCoreData::setSystemMsgRead(const std::shared_ptr<CEIMSysMsg>& msg)
{
    record("setSystemMsgRead", {describe(msg)});
    return answer<void>("setSystemMsgRead");
}

void FakeCoreData::channeldidReceiveWapTokentoken(int code, const std::optional<std::string>& token)
{
    record("channeldidReceiveWapTokentoken", {describe(code), describe(token)});
    return answer<void>("channeldidReceiveWapTokentoken");
}

void FakeCoreData::createFTTask(const std::shared_ptr<CEIMFTTask>& task)
{
    // The task operations without a result only record; leaving out the answer<void> call makes no
    // difference, as it does nothing. The task is noted by class name, so its id or state is not
    // part of the record.
    record("createFTTask", {describe(task)});
}
bool FakeCoreData::isFileExistInDatabasesenderJIDroomid(const std::string& fileName,
                                                        const std::optional<std::string>& senderJid,
                                                        const std::optional<std::string>& roomId)
{
    // The two optional filters stay in place when absent, as "nil", so the argument list has three
    // entries: the file name alone gives the name, "nil", "nil". The result is false unless a test
    // sets a bool.
    record("isFileExistInDatabasesenderJIDroomid", {describe(fileName), describe(senderJid), describe(roomId)});
    return answer<bool>("isFileExistInDatabasesenderJIDroomid");
}
void FakeCoreData::updateStatusForFTTask(const std::shared_ptr<CEIMFTTask>& task)
{
    record("updateStatusForFTTask", {describe(task)});
}
void FakeCoreData::updateSidForFTTask(const std::shared_ptr<CEIMFTTask>& task)
{
    record("updateSidForFTTask", {describe(task)});
}
bool FakeCoreData::queryFTTaskExitsWithSid(const std::string& sid)
{
    record("queryFTTaskExitsWithSid", {describe(sid)});
    return answer<bool>("queryFTTaskExitsWithSid");
}
std::vector<std::shared_ptr<CEIMFTTask>> FakeCoreData::searchLocalFFTaskWithFileHashfileSize(const std::string& hash,
                                                                                             std::int32_t size)
{
    record("searchLocalFFTaskWithFileHashfileSize", {describe(hash), describe(size)});
    // No matching is done on hash or size. The default is an empty list, the same as finding no
    // earlier task; to simulate a hit, a test sets a std::vector<std::shared_ptr<CEIMFTTask>>, and
    // its tasks are shared with the caller.
    return answer<std::vector<std::shared_ptr<CEIMFTTask>>>("searchLocalFFTaskWithFileHashfileSize");
}


}  // namespace kvfake
