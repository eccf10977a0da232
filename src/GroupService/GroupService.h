#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GroupService/GSServerConnectionDelegate.h"
#include "platform/foundation/Object.h"

class GroupServiceDelegate;
class GSGroupActiveUploadFileRequest;
class GSGroupUploadFile;
struct GSRequestFormat;

// The request front of the group chat service: one method per operation on a user-defined
// group. Each writes one stanza of the group-server protocol with a new event id (the text
// after the "_" of its id) and hands it, with its event type and input record, to the group
// centre, which sends it through the connection pool to the group's server. Every answer,
// failure, time-out and push comes back to the one delegate as
// groupServicetypestatuserrorCodeinParamoutParam with the request's event type.
//
// The stanzas are declared once, as a table (GroupService.cpp); every value a caller gives
// (names, reasons, JIDs, message text, ids) is XML-escaped for its place, so the server reads
// back exactly what the caller gave.
//
// It is the delegate of every group-server connection: a lost connection's unfinished
// requests are sent again with their own stanzas and ids; a group moved to another server
// (error 5, over a validated TLS link only) takes its pending requests there.
//
// Threads: the request methods may be called from any thread and take no lock but the
// fields'. Results arrive on the thread that finished the request. Made with make(), which
// registers it with the group centre; the delegate is held weakly.
class GroupService : public ns::Object, public GSServerConnectionDelegate {
public:
    static constexpr const char* kServerName = "gs";
    static constexpr int kSleepErrorCode = 8;
    static constexpr int kGroupTransferCode = 5;

    GroupService();
    // A service registered as the group centre's service.
    static std::shared_ptr<GroupService> make();
    const char* className() const override { return "GroupService"; }

    // ---- configuration and control ----
    std::string jid() const;
    // Also the pool's JID.
    void setJid(const std::string& jid);
    std::string serverName() const;
    std::string clientResourse() const;
    void setClientResourse(const std::string& resource);
    std::shared_ptr<GroupServiceDelegate> delegate() const;
    void setDelegate(std::weak_ptr<GroupServiceDelegate> delegate);

    // Hands the group-server token to the group centre (pool and open connections).
    void setToken(const std::string& token);
    // Forgets the token and closes every connection.
    virtual void reset();
    // Fails every pending request of every open connection (status 1, code 8), then closes
    // every connection.
    void sleep();
    void updateGSAddrforGroupWithGID(const std::string& addr, const std::string& gid);
    void removeGroupWithGID(const std::string& gid);
    void cancelWithRequestID(const std::string& requestID);  // does nothing

    // ---- requests (event type in brackets) ----
    unsigned updateGroupInfoForGID(const std::string& gid);                                  // 1
    void editGroupForGIDwithNametitlenotice(const std::string& gid, const std::string& name,  // 2
                                            const std::string& title, const std::string& notice);
    void updateGroupMembersForGID(const std::string& gid);  // 3
    void sendMessagewithFromNamefacefonttoGroupWithGroupIDmsgObj(const std::string& text,  // 16
                                                                 const std::string& fromName, bool face,
                                                                 const std::string& font, const std::string& gid,
                                                                 std::shared_ptr<ns::Object> msgObj);
    void fetchHistroyMessageFromGroupWithGIDlastMessageIDnumberLimit(const std::string& gid,  // 6
                                                                     const std::string& lastMessageID,
                                                                     unsigned count);
    void initContactstoGroupWithGID(const std::vector<std::string>& jids, const std::string& gid);  // 7
    void rejectToJoinGroupWithGIDfromNametoJIDreasonmsgObj(const std::string& gid, const std::string& fromName,  // 8
                                                           const std::string& toJID, const std::string& reason,
                                                           std::shared_ptr<ns::Object> msgObj);
    void acceptToJoinGroupWithGIDfromNamemsgObj(const std::string& gid, const std::string& fromName,  // 9
                                                std::shared_ptr<ns::Object> msgObj);
    void requestQuitGroupWithGID(const std::string& gid);                                        // 10
    void removeMembersfromGroupWithGID(const std::vector<std::string>& jids, const std::string& gid);  // 11
    void setAdministratorWithJIDforGroupWithGID(const std::string& jid, const std::string& gid);     // 12
    void cancelAdministratorWithJIDforGroupWithGID(const std::string& jid, const std::string& gid);  // 13
    void transferGroupWithGIDtoOwnerNameownerJID(const std::string& gid, const std::string& ownerName,  // 14
                                                 const std::string& ownerJID);
    void disbandGroupWithGIDreason(const std::string& gid, const std::string& reason);  // 15
    void sharedFileListWithGIDversionuserInfo(const std::string& gid, const std::string& version,  // 17
                                              std::shared_ptr<ns::Object> userInfo);
    void sharedFileListWithGIDfilesids(const std::string& gid, const std::string& ids);  // 18
    void uploadFilewithGID(const std::shared_ptr<GSGroupUploadFile>& file, const std::string& gid);  // 19
    void restartUploadFilewithGID(const std::string& fileID, const std::string& gid);               // 20
    void downloadWithSIDwithGIDwithTaskID(const std::string& sid, const std::string& gid,            // 21
                                          const std::string& taskID);
    void downloadWithImgIDwithGIDwithTaskID(const std::string& imgID, const std::string& gid,  // 22
                                            const std::string& taskID);
    void fileInfoWithSIDwithGID(const std::string& sid, const std::string& gid);      // 25
    void fileInfoWithImgIDwithGID(const std::string& imgID, const std::string& gid);  // 26
    void requestActiveDownloadFilesidhostidoffsetlengthgid(const std::string& taskID, const std::string& sid,  // 26
                                                           const std::string& hostID, long offset, int length,
                                                           const std::string& gid);
    void requestActiveUploadFile(const std::shared_ptr<GSGroupActiveUploadFileRequest>& request);  // 27

    // ---- GSServerConnectionDelegate ----
    void gsServerConnectionDidAuthSuccess(GSServerConnection* connection) override;
    void gsServerConnectiondidFinishEventInfo(GSServerConnection* connection,
                                              const std::shared_ptr<XSEventInfo>& info) override;
    void gsServerConnectionDidDisconnectWithError(GSServerConnection* connection,
                                                  const std::optional<GSConnectionError>& error) override;
    void gsServerConnectiondidFailedToAuthWithErrorCode(GSServerConnection* connection, int code) override;

    // The moved-group failure: status 1 with error code 5.
    static bool isGroupTransferEvent(const XSEventInfo& info);

private:
    struct Input;
    template <class... Values>
    unsigned send(const GSRequestFormat& format, const std::string& gid, Input input, const Values&... values);
    unsigned sendFormatted(const GSRequestFormat& format, const std::string& gid, Input input,
                           const std::string& body);

    mutable std::mutex mutex_;
    std::string jid_;
    std::string serverName_ = kServerName;
    std::string clientResourse_;
    std::weak_ptr<GroupServiceDelegate> delegate_;
};
