#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include "KovaltService/serviceimpl/Module/CoreData/UdefGroupData.h"

// Provisional bodies: until the store itself lands, every operation changes nothing and
// answers the "none" value of its line (nil, 0, NO, an empty list). The whole file is replaced
// by the store's own.

CoreData::CoreData() = default;
CoreData::~CoreData() = default;

std::shared_ptr<CoreData> CoreData::sharedCoreData() { return SharedSeam<CoreData>::get(); }
std::shared_ptr<CoreData> CoreData::makeProvisional() { return std::make_shared<CoreData>(); }

std::shared_ptr<CEIMLocContact> CoreData::curContact() { return nullptr; }
std::shared_ptr<CEIMLocCompany> CoreData::locCorp() { return nullptr; }
std::shared_ptr<KSUnCorp> CoreData::unCorp() { return nullptr; }
std::shared_ptr<KSUdefGroup> CoreData::udefGroup() { return nullptr; }
std::shared_ptr<UserConfig> CoreData::userConfig() { return nullptr; }
std::shared_ptr<CEIMList> CoreData::messageList() { return nullptr; }
bool CoreData::roomIsOpen() { return false; }
int CoreData::mailUnreadCount() { return 0; }
CoreDataDelegate* CoreData::delegate() { return nullptr; }
void CoreData::setDelegate(CoreDataDelegate*) {}
std::shared_ptr<UdefGroupData> CoreData::udefGroupData() { return UdefGroupData::sharedUdefGroupData(); }
void CoreData::initSystemData(int) {}
void CoreData::startDownloadServiceDataloginInfo(bool, const std::shared_ptr<CEIMLoginInfo>&) {}
void CoreData::dataManagement() {}
void CoreData::resetUserData() {}
void CoreData::setOfflineStatus() {}
void CoreData::setOfflineStatusForiPad() {}
void CoreData::loadDataFromDatabaseForiPadWithJID(const std::string&) {}
void CoreData::loadDataFromDatabaseForSwitchAccount(const std::shared_ptr<CEIMLoginInfo>&) {}
void CoreData::saveLoginInfo(const std::shared_ptr<CEIMLoginInfo>&) {}
void CoreData::updateLoginInfoOptionValue(const std::shared_ptr<CEIMLoginInfo>&) {}
void CoreData::stopStep() {}
void CoreData::setIsAutoLogin(bool) {}
std::uint8_t CoreData::serviceConfig(int) { return 0; }
void CoreData::setServiceConfigvalue(int, std::uint8_t) {}
std::shared_ptr<CEIMContact> CoreData::contactnamecreateNewIfNotExist(const std::string&, const std::optional<std::string>&, bool) { return nullptr; }
std::shared_ptr<CEIMContact> CoreData::contactnamecreateStrangerIfNotExist(const std::string&, const std::optional<std::string>&, bool) { return nullptr; }
std::shared_ptr<CEIMContact> CoreData::createTemporaryContactname(const std::string&, const std::optional<std::string>&) { return nullptr; }
std::shared_ptr<CEIMLocContact> CoreData::contactWithUID(const std::string&) { return nullptr; }
std::shared_ptr<CEIMLocDept> CoreData::deptObj(const std::string&) { return nullptr; }
std::shared_ptr<CEIMLocTitle> CoreData::titleObj(const std::string&) { return nullptr; }
std::shared_ptr<CEIMCompany> CoreData::companyWithCID(const std::string&) { return nullptr; }
void CoreData::reloadOrg() {}
void CoreData::reloadUdefGroup() {}
void CoreData::reloadUnCorp() {}
void CoreData::loadGroupContacts(const std::shared_ptr<CEIMGroup>&) {}
void CoreData::loadUnCorpContacts(const std::shared_ptr<CEIMunCompany>&) {}
void CoreData::updateCorpInfo() {}
int CoreData::loadCorpInfo() { return 0; }
void CoreData::updateUnCorpInfo(const std::string&) {}
int CoreData::loadUnCorpInfo(const std::string&) { return 0; }
bool CoreData::checkVCardIsExistdownloadIfNot(const std::string&, bool) { return false; }
std::shared_ptr<CEIMvCard> CoreData::loadVCard(const std::string&) { return nullptr; }
std::shared_ptr<CEIMvCard> CoreData::loadVCardFromDatabase(const std::string&) { return nullptr; }
void CoreData::updateVCard(const std::string&) {}
void CoreData::deleteVCardPhoto() {}
void CoreData::updateVCardPhotophotoPath(const std::string&, const std::string&) {}
void CoreData::loadNextPageRecentMessages() {}
void CoreData::loadNextPageSucMessagesoffset(const std::string&, int) {}
void CoreData::loadNextPageMucMessagesoffset(const std::string&, int) {}
void CoreData::loadNextPageSysMessage(int) {}
void CoreData::loadSUCMsgWithJIDoffsetmsgList(const std::string&, int, std::vector<std::shared_ptr<CEIMSUCMsg>>&) {}
void CoreData::loadMucMsgWithRoomIDoffsetmsgList(const std::string&, int, std::vector<std::shared_ptr<CEIMMUCMsg>>&) {}
void CoreData::loadDetailMessageForRecentMsgdetailsList(const std::shared_ptr<CEIMRecentMsg>&, std::vector<std::shared_ptr<ns::Object>>&) {}
std::vector<std::shared_ptr<CEIMBrtMsg>> CoreData::loadBroadcastMessages(Range) { return {}; }
std::vector<std::shared_ptr<CEIMMUCRoom>> CoreData::loadMUCRoomRecentMsg(Range) { return {}; }
std::shared_ptr<CEIMBrtMsg> CoreData::loadBrtMessageWithMid(const std::string&) { return nullptr; }
void CoreData::reprocessingUserMsgstartFTTask(const std::shared_ptr<CEIMUserMsg>&, bool) {}
void CoreData::processExtMsgToObjectList(const std::shared_ptr<CEIMBrtMsg>&) {}
void CoreData::deleteSucMsg(const std::shared_ptr<CEIMSUCMsg>&) {}
void CoreData::deleteMucMsg(const std::shared_ptr<CEIMMUCMsg>&) {}
void CoreData::removeIMessage(const std::shared_ptr<CEIMUserMsg>&) {}
void CoreData::clearMessage(int) {}
void CoreData::clearDownloadFiles() {}
std::uintmax_t CoreData::folderSizeAtPath(const std::filesystem::path&) { return 0; }
void CoreData::queryMessageInDatabaseattr(const std::string&, T_MU_MsgIndexAttr&) {}
void CoreData::popMessage(const std::string&) {}
ns::Date CoreData::dateFromString(const std::string&) { return ns::Date::now(); }
std::shared_ptr<CEIMRecentMsg> CoreData::loadRecentMsgWithJID(const std::string&) { return nullptr; }
std::shared_ptr<CEIMRecentMsg> CoreData::loadRecentMsgWithRoomID(const std::string&) { return nullptr; }
std::shared_ptr<CEIMRecentMsg> CoreData::queryMUCRoomRecentMsg(const std::string&) { return nullptr; }
int CoreData::recentMsgSumUnreadCount() { return 0; }
void CoreData::deleteMessage(const std::shared_ptr<CEIMRecentMsg>&) {}
void CoreData::closeRecentMessage(const std::shared_ptr<CEIMRecentMsg>&) {}
void CoreData::updateRecentmsgStatusRead(const std::shared_ptr<CEIMRecentMsg>&) {}
void CoreData::updateRecentmsgStatusReadWithMsgRecordID(const std::string&) {}
bool CoreData::isCurrentSUCView(const std::string&) { return false; }
bool CoreData::isCurrentMUCView(const std::string&) { return false; }
void CoreData::saveSucMsgstatusupdateRecentMsg(const std::shared_ptr<CEIMSUCMsg>&, int, bool) {}
void CoreData::sucMsgfromJIDsentStatus(const std::shared_ptr<CEIMSUCMsg>&, const std::string&, bool) {}
void CoreData::saveLocationbusinessTyperecordid(const std::shared_ptr<CEIMUserLocation>&, int, std::int64_t) {}
std::shared_ptr<CEIMUserLocation> CoreData::queryLocationInDatabaserecordid(int, std::int64_t) { return nullptr; }
void CoreData::updateLocationoldBusinessRecordidnewBusinessRecordid(int, std::int64_t, std::int64_t) {}
void CoreData::updateFTResultWithTaskIDstatus(const std::string&, int) {}
std::shared_ptr<CEIMMUCRoom> CoreData::fetchMUCRoomcheckDB(const std::string&, bool) { return nullptr; }
void CoreData::saveMucMsgisHistroy(const std::shared_ptr<CEIMMUCMsg>&, bool) {}
void CoreData::mucMsgroomIDsentStatus(const std::shared_ptr<CEIMMUCMsg>&, const std::string&, bool) {}
void CoreData::updateMucRoomStatusstatusnetStatus(const std::string&, int, int) {}
std::shared_ptr<CEIMRecentMsg> CoreData::saveRoomInfo(const std::shared_ptr<CEIMMUCRoom>&) { return nullptr; }
void CoreData::saveInvitedContactstoRoom(const std::vector<std::shared_ptr<CEIMContact>>&, const std::shared_ptr<CEIMMUCRoom>&) {}
void CoreData::iJoinRoomnetStatuscheckOtherContactsJoinStatus(const std::string&, int, bool) {}
void CoreData::otherContactEnterMucRoom(const std::shared_ptr<EIM_MUC_OtherUserStatus>&) {}
void CoreData::otherContactQuitMucRoom(const std::shared_ptr<EIM_MUC_OtherUserStatus>&) {}
void CoreData::handleServerRoomList(const std::shared_ptr<EIM_MUC_QueryRoomListResult>&) {}
void CoreData::handleServerRoomMemberList(const std::shared_ptr<EIM_MUC_RoomMemberList>&) {}
void CoreData::roomClosedbyMereasonnetStatus(const std::string&, bool, int, int) {}
void CoreData::removeMucRoomQueryCache(const std::string&) {}
bool CoreData::saveExtmsg(const std::shared_ptr<CEIMBrtMsg>&) { return false; }
void CoreData::updateExtmsgstatusmid(std::int64_t, int, const std::optional<std::string>&) {}
void CoreData::updateExtmsgNcStatusncStatus(const std::string&, int) {}
void CoreData::updateExtMsgStatus(const std::shared_ptr<CEIMBrtMsg>&) {}
bool CoreData::saveMemoMessage(const std::shared_ptr<CEIMCMNMsg_Memo>&) { return false; }
void CoreData::saveUnionMessage(const std::shared_ptr<CEIMCMNMsg_UnionInfo>&) {}
void CoreData::setSystemMsgRead(const std::shared_ptr<CEIMSysMsg>&) {}
void CoreData::channeldidReceiveWapTokentoken(int, const std::optional<std::string>&) {}
void CoreData::createFTTask(const std::shared_ptr<CEIMFTTask>&) {}
bool CoreData::isFileExistInDatabasesenderJIDroomid(const std::string&, const std::optional<std::string>&,
                                                    const std::optional<std::string>&)
{
    return false;
}
void CoreData::updateStatusForFTTask(const std::shared_ptr<CEIMFTTask>&) {}
void CoreData::updateSidForFTTask(const std::shared_ptr<CEIMFTTask>&) {}
bool CoreData::queryFTTaskExitsWithSid(const std::string&) { return false; }
std::vector<std::shared_ptr<CEIMFTTask>> CoreData::searchLocalFFTaskWithFileHashfileSize(const std::string&,
                                                                                         std::int32_t)
{
    return {};
}
