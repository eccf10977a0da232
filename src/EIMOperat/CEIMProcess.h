#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CEIMLoginInfo;
class CEIMMUCMsg;
class CEIMSUCMsg;
class CEIMUserLocation;
class EIMNetDelegate;

// The engine's facade: lifecycle calls (open, start login, pause, resume, close, link test,
// state) and, later, one request method per outbound stanza. No state of its own: everything
// lives in CGlbParam. Every int-returning method returns -10 when an exception is caught.
// Threads: any thread except the engine's own callbacks for Close (it joins the threads).
class CEIMProcess {
public:
    // Stores the delegate (held weakly).
    void setDelegate(const std::shared_ptr<EIMNetDelegate>& delegate);
    // 0: iq id prefix "mip_"; 1: "pip_"; anything else changes nothing.
    void setClientResource(unsigned int resource);
    // "" for empty text; otherwise the text XML-escaped.
    std::string extrastr(const std::string& text) const;

    // Prepares the engine (state 1, fresh IQ registry, copy of the login record, parts made and
    // their threads started). 0, -1 (no login record), -10.
    [[nodiscard]] int OpenConnectTypeNetTypeWapProxyIPWapProxyPort(const std::shared_ptr<CEIMLoginInfo>& loginInfo,
                                                                  int connectType, int netType,
                                                                  const std::string& proxyIP, int proxyPort);
    // Connects (TCP) and starts the login. 0, -1 (no transport), -2 (connect not started),
    // -10, -20 (state does not allow it).
    [[nodiscard]] int StartLogin(std::uint8_t signMode);
    [[nodiscard]] int Pause();
    [[nodiscard]] int ResumeNetTypeWapProxyIPWapProxyPort(int connectType, int netType, const std::string& proxyIP,
                                                          int proxyPort);
    // State 0, IQ registry closed, parts closed (threads joined) and dropped.
    [[nodiscard]] int Close();
    int GetEIMStatus() const;
    // Logged in with a send queue: asks the keep-alive for a ping, 0; otherwise -1.
    [[nodiscard]] int TestLink();

    // ---- chat messages (EIMProcessChat.cpp) ----
    // Queues one single-chat message to the peer `FromJID` of `msg` (the `to` resource is the
    // user's own), with pending event 29 (5 s). `location` (may be null) is sent only for Face 6;
    // a fix without a provider gets "0". Returns the iq id number (1 or more), -1 (no message or
    // empty FromJID: no id consumed), -20 (state below 3), -10. Any thread.
    [[nodiscard]] int SUC_SendMsglocation(const std::shared_ptr<CEIMSUCMsg>& msg,
                                          const std::shared_ptr<CEIMUserLocation>& location);
    // Queues one room message to `RoomID` of `msg`; its response token "UID_n" (the `resp`
    // attribute) matches the server's echo, which completes pending event 75 (5 s). Returns 0,
    // -1 (no message or empty RoomID), -20 (state below 3), -10. Any thread.
    [[nodiscard]] int MUC_SendMsglocation(const std::shared_ptr<CEIMMUCMsg>& msg,
                                          const std::shared_ptr<CEIMUserLocation>& location);
    // The "tavor:location" extension element for `location`, every text escaped once.
    static std::string LocationExtension(const CEIMUserLocation& location);

    // ---- own status and presence polls (EIMProcessPresence.cpp) ----
    // Publishes the own status (10 online, 20-23 away, 30-31 dnd; other codes send nothing) with
    // its text escaped, stores it in CGlbParam::UserStatus and enables and resets the keep-alive;
    // 0 ends the stream instead (keep-alive untouched). 0, -20 (state below 4), -10. Any thread.
    [[nodiscard]] int SetUserStatusStatusDisplay(int status, const std::string& text);
    // Polls the presence of the comma-separated `jids` ("poll" when `total`, else
    // "user_online"); answer event 99 with EIM_ContactPresenceResult. 0, -20, -10. Any thread.
    [[nodiscard]] int GetContactPresencerequestTotalPresence(const std::string& jids, bool total);
    // Polls the online contacts of the comma-separated partner-company ids; event 99.
    [[nodiscard]] int GetUnCorpContactPresence(const std::string& cids);

    // ---- rooms (EIMProcessRoom.cpp) ----

    // ---- signatures and push status (EIMProcessSignature.cpp) ----

    // ---- partner companies (EIMProcessPartner.cpp) ----

    // ---- contact cards (EIMProcessCard.cpp) ----

    // ---- server information (EIMProcessServerInfo.cpp) ----

    // ---- organisation download (EIMProcessOrg.cpp) ----

    // ---- directory sync (EIMProcessSync.cpp) ----

    // ---- broadcasts (EIMProcessBroadcast.cpp) ----

    // ---- server message store and offline messages (EIMProcessMsgStore.cpp) ----

    // ---- notices (EIMProcessNotice.cpp) ----

    // ---- file-transfer control (EIMProcessFileTransfer.cpp) ----

    // ---- group-server bootstrap (EIMProcessGroupServer.cpp) ----

    // ---- user-defined contact groups (EIMProcessUdefGroup.cpp) ----

    // ---- management-application events (EIMProcessEvent.cpp) ----

    // PEM file of further trusted CAs for STARTTLS (from the configuration; tests: a test CA).
    static void setTrustedCAFile(const std::string& path);
};
