/*
 * Routes the service's calls according to the login state. The base class KSStatus holds the
 * behaviour the states share, mostly a direct hand-over to the login module, the net center, the
 * data store or the recent-message center. Operations that do not fit a state are refused in the
 * base, usually by answering status() and doing nothing. NotLoginStatus opens up the start-up
 * configuration and the login, LoginCompleteStatus the download of user data and the group edits.
 * The modules are fetched anew for each call, so the functions here keep no data of their own.
 */
#include "KovaltService/serviceimpl/KSState/KSStatus.h"

#include <filesystem>
#include <system_error>

#include "EIMObject/CEIMLocContact.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/CoreData/UdefGroupData.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/WapChannel/Channel.h"

namespace {

// The trigger of a version check the user asked for; it comes back with the answer.
constexpr const char kUserRequestAPPVer[] = "kUserRequestAPPVer";

// The functions below use the results of these three helpers without a null test, so each must
// yield an instance.
std::shared_ptr<CoreData> statusStore() { return CoreData::sharedCoreData(); }
std::shared_ptr<RecentMsgCenter> recentCenter() { return RecentMsgCenter::sharedRecentMsgCenter(); }
std::shared_ptr<UdefGroupData> groupEditor() { return statusStore()->udefGroupData(); }

}  // namespace

// ---- base: what every state does alike -----------------------------------------------------

int KSStatus::initSystemData(const std::shared_ptr<KSNetworkConfig>&) { return status(); }

// Login's failure status is updated first, then the store runs dataManagement before
// resetUserData. One store pointer is held across both calls, so they act on the same object.
void KSStatus::resetUserServiceDate()
{
    login().updateLoginFailureStatus();
    auto core = statusStore();
    core->dataManagement();
    core->resetUserData();
}

// Refuses with 1 and starts nothing; NotLoginStatus overrides this with the real login.
int KSStatus::startLogin(const std::shared_ptr<CEIMLoginInfo>&) { return 1; }
// Passes false, where LoginCompleteStatus::startLogout passes true.
void KSStatus::startLogout() { login().startLogout(false); }
void KSStatus::switchAccount(const std::shared_ptr<CEIMLoginInfo>& info) { login().switchAccount(info); }
void KSStatus::testLink() { netCenter().testLink(); }
void KSStatus::setOfflineStatus() { statusStore()->setOfflineStatus(); }
int KSStatus::connectToEIMServer() { return status(); }
// Does nothing, since the download of user data belongs to the logged-in state; see
// LoginCompleteStatus.
void KSStatus::loadUserDataloginInfo(bool, const std::shared_ptr<CEIMLoginInfo>&) {}
std::uint8_t KSStatus::serviceConfig(int key) { return statusStore()->serviceConfig(key); }
void KSStatus::setServiceConfigvalue(int key, std::uint8_t value) { statusStore()->setServiceConfigvalue(key, value); }
void KSStatus::checkAppVersion() { (void)netCenter().queryApplicationVersionInfo(kUserRequestAPPVer); }
void KSStatus::startLogoutAsync() { login().startLogout(false); }

// With `all`, the account's home folder goes with its records. The folder is named through the
// layout's safe path function: an empty or unsafe JID ("", "..", one holding a separator) names
// no folder, so nothing is removed rather than the whole service folder or a folder outside it.
void KSStatus::deleteLoginHistroydeleteAllRecords(const std::shared_ptr<CEIMLoginInfo>& info, bool all)
{
    if (!info) return;
    if (!all) {
        // Without `all` the entry is removed by login name and the account's home folder stays on
        // disk.
        login().removeloginInfoWithLoginName(info);
        return;
    }
    login().removeloginInfoWithAccount(info);
    // With false the home is not created just to be deleted. If it does not exist, remove_all
    // finds nothing to do and reports no error.
    const std::filesystem::path home = KSHomeDirectoryForJID(info->JID(), false);
    if (home.empty()) return;
    std::error_code ignored;  // a folder that cannot be removed stays; the records are gone
    std::filesystem::remove_all(home, ignored);
}

std::shared_ptr<CEIMContact> KSStatus::contact(const std::string& jid)
{
    // A lookup: no name is given, and false goes to the argument that the method's name labels
    // createNewIfNotExist.
    return statusStore()->contactnamecreateNewIfNotExist(jid, std::nullopt, false);
}
std::shared_ptr<CEIMContact> KSStatus::contactWithUID(const std::string& uid) { return statusStore()->contactWithUID(uid); }
std::shared_ptr<CEIMLocCompany> KSStatus::company() { return statusStore()->locCorp(); }
std::shared_ptr<KSUdefGroup> KSStatus::udefGroupList() { return statusStore()->udefGroup(); }
std::shared_ptr<KSUnCorp> KSStatus::unCorpList() { return statusStore()->unCorp(); }
std::shared_ptr<CEIMLocContact> KSStatus::curContact() { return statusStore()->curContact(); }
std::shared_ptr<CEIMList> KSStatus::loginHistroyList() { return login().loginList(); }
std::shared_ptr<KSWapChannelMessageBox> KSStatus::msgBox() { return Channel::sharedChannel()->msgBox(); }
void KSStatus::reloadOrg() { statusStore()->reloadOrg(); }
void KSStatus::reloadUdefGroup() { statusStore()->reloadUdefGroup(); }
void KSStatus::reloadUnCorp() { statusStore()->reloadUnCorp(); }

// The three message lists are read from the recent-message center, while paging, deleting,
// counting and clearing go to the data store.
std::shared_ptr<CEIMList> KSStatus::recentMsgList() { return recentCenter()->recentMsgList(); }
std::shared_ptr<CEIMList> KSStatus::mucMsgList() { return recentCenter()->mucMsgList(); }
std::shared_ptr<CEIMList> KSStatus::brtMsgList() { return recentCenter()->brtMsgList(); }
void KSStatus::loadNextPageRecentMessages() { statusStore()->loadNextPageRecentMessages(); }
// Peer JIDs and room ids are both plain strings, so the compiler does not notice when one is
// passed to the function meant for the other. The Suc functions take a peer JID, the Muc functions
// a room id.
void KSStatus::loadNextPageSucMessagesoffset(const std::string& peerJid, int offset)
{
    statusStore()->loadNextPageSucMessagesoffset(peerJid, offset);
}
void KSStatus::loadNextPageMucMessagesoffset(const std::string& roomId, int offset)
{
    statusStore()->loadNextPageMucMessagesoffset(roomId, offset);
}
void KSStatus::loadNextPageSysMessage(int offset) { statusStore()->loadNextPageSysMessage(offset); }
void KSStatus::deleteSucMsg(const std::shared_ptr<CEIMSUCMsg>& msg) { statusStore()->deleteSucMsg(msg); }
void KSStatus::deleteMucMsg(const std::shared_ptr<CEIMMUCMsg>& msg) { statusStore()->deleteMucMsg(msg); }
std::shared_ptr<CEIMRecentMsg> KSStatus::loadRecentMsgWithJID(const std::string& peerJid)
{
    return statusStore()->loadRecentMsgWithJID(peerJid);
}
std::shared_ptr<CEIMRecentMsg> KSStatus::loadRecentMsgWithRoomID(const std::string& roomId)
{
    return statusStore()->loadRecentMsgWithRoomID(roomId);
}
int KSStatus::recentMsgSumUnreadCount() { return statusStore()->recentMsgSumUnreadCount(); }
void KSStatus::clearMessage(int kind) { statusStore()->clearMessage(kind); }
void KSStatus::clearDownloadFiles() { statusStore()->clearDownloadFiles(); }

// Asking for the size has a side effect: KSRecvFilesDirectory creates the RecvFiles folder when it
// is missing, so a new account has a folder to measure.
float KSStatus::downloadFilesSize()
{
    auto core = statusStore();
    const auto me = core->curContact();
    // Without an account (or with a JID that names no folder) there is no folder to measure:
    // an empty path must not be measured as the working directory.
    const std::filesystem::path folder = me ? KSRecvFilesDirectory(me->JID()) : std::filesystem::path();
    if (folder.empty()) return 0;
    // The size is not scaled here. A float holds whole numbers exactly only up to 16,777,216, so a
    // larger size can come back rounded: 16,777,217 becomes 16,777,216.
    return static_cast<float>(core->folderSizeAtPath(folder));
}

// The group edits from here on ignore their arguments and answer status(), while
// LoginCompleteStatus answers 0 for an edit it hands over. A caller can tell the two apart only if
// status() is not 0 in a state that refuses.
int KSStatus::createUdefGroup(const std::shared_ptr<CEIMGroup>&) { return status(); }
int KSStatus::editUdefGruopNamenewGroupName(const std::string&, const std::string&) { return status(); }
int KSStatus::deleteUdefGroup(const std::string&) { return status(); }
int KSStatus::moveUdefGroupfromRanktoRank(const std::string&, int, int) { return status(); }
int KSStatus::addUdefGroupUsersuserList(const std::string&, const std::vector<std::shared_ptr<CEIMContact>>&)
{
    return status();
}
int KSStatus::deleteUdefGroupUsersuserIDList(const std::string&, const std::vector<std::string>&) { return status(); }
int KSStatus::moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(const std::shared_ptr<CEIMContact>&,
                                                                 const std::string&, const std::string&, int, int)
{
    return status();
}

// ---- not logged in ---------------------------------------------------------------------------

int NotLoginStatus::initSystemData(const std::shared_ptr<KSNetworkConfig>& config)
{
    // A null config is passed on to the net center as it is, while login gets no protocol, which
    // KSNetworkConfig describes as TCP, and the store gets 0. With protocol "http" and clientRes
    // 1, login receives "http" and the store 1.
    netCenter().initConfig(config);
    login().setConnectType(config ? config->protocol() : std::nullopt);
    statusStore()->initSystemData(config ? config->clientRes() : 0);
    return 0;
}

// Answers login's own result, unlike the fixed 1 of the base.
int NotLoginStatus::startLogin(const std::shared_ptr<CEIMLoginInfo>& info) { return login().startLogin(info); }

// ---- logged in -------------------------------------------------------------------------------

void LoginCompleteStatus::loadUserDataloginInfo(bool afterReconnection, const std::shared_ptr<CEIMLoginInfo>& info)
{
    statusStore()->startDownloadServiceDataloginInfo(afterReconnection, info);
}

std::shared_ptr<CEIMContact> LoginCompleteStatus::contact(const std::string& jid)
{
    // Makes the same call as the base version, so a change to the lookup has to be made in both
    // for the states to agree.
    return statusStore()->contactnamecreateNewIfNotExist(jid, std::nullopt, false);
}

void LoginCompleteStatus::startLogout() { login().startLogout(true); }

int LoginCompleteStatus::createUdefGroup(const std::shared_ptr<CEIMGroup>& group)
{
    // The 0 below tells the caller that the edit was handed to the group editor, not that it
    // succeeded. The other group edits of this class follow the same pattern.
    groupEditor()->createUdefGroup(group);
    return 0;
}

int LoginCompleteStatus::editUdefGruopNamenewGroupName(const std::string& groupId, const std::string& newGroupName)
{
    groupEditor()->editUdefGruopNamenewGroupName(groupId, newGroupName);
    return 0;
}

int LoginCompleteStatus::deleteUdefGroup(const std::string& groupId)
{
    groupEditor()->deleteUdefGroup(groupId);
    return 0;
}

int LoginCompleteStatus::moveUdefGroupfromRanktoRank(const std::string& groupId, int fromRank, int toRank)
{
    // The ranks are passed on as given, with no range test at this level.
    groupEditor()->moveUdefGroupfromRanktoRank(groupId, fromRank, toRank);
    return 0;
}

int LoginCompleteStatus::addUdefGroupUsersuserList(const std::string& groupId,
                                                   const std::vector<std::shared_ptr<CEIMContact>>& userList)
{
    groupEditor()->addUdefGroupUsersuserList(groupId, userList);
    return 0;
}

int LoginCompleteStatus::deleteUdefGroupUsersuserIDList(const std::string& groupId,
                                                        const std::vector<std::string>& userIdList)
{
    // Users are removed by their id strings, whereas addUdefGroupUsersuserList takes contact
    // objects.
    groupEditor()->deleteUdefGroupUsersuserIDList(groupId, userIdList);
    return 0;
}

int LoginCompleteStatus::moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(const std::shared_ptr<CEIMContact>& user,
                                                                            const std::string& fromGroupId,
                                                                            const std::string& toGroupId, int fromRank,
                                                                            int toRank)
{
    // Both group ids are strings and both ranks are ints, so swapped arguments would still
    // compile. The order is source before target in each pair: moving a user from rank 2 of group
    // "a" to rank 0 of group "b" passes "a", "b", 2, 0.
    groupEditor()->moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(user, fromGroupId, toGroupId, fromRank, toRank);
    return 0;
}
