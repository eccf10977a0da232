/*
 * Carries the requests of one or more groups over a single link to a group server. A request given
 * to sendDatawithEventData() goes out at once or waits in sendataBuf_ while the link is opened and
 * startCertification() sends the token; a successful answer releases the buffer. Received bytes
 * pass through the XML reader to the router, and finished requests return through
 * handleFinishedEvent() to the delegate. mutex_ guards the state, the buffer and the group list,
 * and is released before code that locks it again or reaches the delegate. open() has to run
 * before connect(), as it installs the router and the delegates.
 */
#include "GroupService/GSServerConnection.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "GroupService/GSAnswerIQProcessor.h"
#include "GroupService/GSConnectionPool.h"
#include "GroupService/GSServerConnectionDelegate.h"
#include "GroupService/GSXMPPProcessor.h"
#include "GroupService/GroupCenter.h"
#include "GroupService/GroupService.h"
#include "PubArith/KArith.h"
#include "XServer/XSConnection.h"
#include "XServer/XSEventInfo.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XServer.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/net/SocketError.h"

// How a failure is contained. Nothing here throws. Bytes the reader cannot take are logged
// with the reader's code and the rest of the chunk is dropped; a stream that is no longer
// well-formed stays refused, so its requests time out and the connection closes itself (the
// group service then sends them again on a fresh connection). An answer whose id names no
// request finishes nothing. The token never reaches a log line: only event ids and states are
// logged.

namespace {

// The event id ends the stanza's id, because the text after the last "_" names the request when an
// answer comes back. Event 42 goes out as "mip_42"; a ping from resource "pc_1" with event 7 goes
// out as "pc_1_7" and still yields 7.
constexpr const char* kAuthFormat =
    "<iq type='set' from='{}/mip' to='{}' id='mip_{}'><query xmlns='tavor:gs:auth'><token>{}</token></query></iq>";
constexpr const char* kPingFormat = "<iq type='set' from='{}/{}' to='{}' id='{}_{}'><query xmlns='tavor:ping'/></iq>";
constexpr const char* kStreamOpeningFormat = "<kovalt ver=\"{}\"/>";
constexpr const char* kTerminateTCP = "<kovalt/>";
constexpr const char* kTerminateHTTP = "<body type='terminate'/>";

std::string escaped(const std::string& value)
{
    return KArith::URLEncode(value);
}

double clockNow()
{
    return dispatch::clock()->now();
}

// Builds the record of a request the connection makes for itself, an authentication or a ping. The
// id must be the one written into the stanza, or the answer would not find its record.
std::shared_ptr<XSEventInfo> makeRecord(int iqID, int type, std::string stanza,
                                        std::shared_ptr<GSIQProcessorDelegate> processor)
{
    auto record = std::make_shared<XSEventInfo>();
    record->setsys_iqID(iqID);
    record->setsys_EventType(type);
    record->setsys_iMaxDelayTime(GSServerConnection::kMaxDelayTime);
    record->setsendataBuf(std::move(stanza));
    record->setiqProcessor(std::move(processor));
    return record;
}

}  // namespace

// The address is parsed from addr_ because the parameter has been moved from by then. Ports count
// by position: TCP, HTTP, HTTPS. For "h:5222::443" the HTTP address is left out and the other two
// are set.
GSServerConnection::GSServerConnection(std::string addr) : addr_(std::move(addr)), server_(XServer::make())
{
    processAddr(addr_);
    XServer::AddressDict addresses;
    // Each transport needs its own port; a missing one leaves that address out.
    if (!host_.empty()) {
        if (!ports_.empty() && !ports_[0].empty()) addresses[XServerTCPAddr] = fmt::format("http://{}:{}", host_, ports_[0]);
        if (ports_.size() > 1 && !ports_[1].empty()) addresses[XServerHTTPAddr] = fmt::format("http://{}:{}", host_, ports_[1]);
        if (ports_.size() > 2 && !ports_[2].empty()) addresses[XServerHTTPSAddr] = fmt::format("https://{}:{}", host_, ports_[2]);
    }
    server_->setServerAddr(addresses);
}

// open() and later calls use shared_from_this(), so the object needs a shared_ptr owner from the
// start. This is also why the delegates are set in open() and not in the constructor, where no
// owner exists yet.
std::shared_ptr<GSServerConnection> GSServerConnection::initWithAddr(const std::string& addr)
{
    return std::shared_ptr<GSServerConnection>(new GSServerConnection(addr));
}

// Takes this object off server_ as its delegate and stops the ping before the members are
// destroyed.
GSServerConnection::~GSServerConnection()
{
    server_->setDelegate({});
    server_->ping()->cancel();
}

// For queued work, which should not keep a connection alive after its owners have let it go.
std::weak_ptr<GSServerConnection> GSServerConnection::weakSelf()
{
    return std::static_pointer_cast<GSServerConnection>(shared_from_this());
}

// Splits at each colon, skips a first piece that is exactly "http", and takes the next piece as
// the host and the rest as ports. "http:h:5222:80" gives host h with ports 5222 and 80; "h:5222"
// gives h with 5222. Empty pieces are kept, so later ports hold their position. An empty address
// leaves an empty host and no ports.
void GSServerConnection::processAddr(const std::string& addr)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = addr.find(':', start);
        pieces.push_back(addr.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    const std::size_t first = !pieces.empty() && pieces[0] == "http" ? 1 : 0;
    host_ = first < pieces.size() ? pieces[first] : std::string();
    // The clamp matters when no piece follows the host: for "http" alone first + 1 is 2 but there
    // is one piece, and the clamp yields an empty list instead of an iterator past the end.
    ports_.assign(pieces.begin() + static_cast<std::ptrdiff_t>(std::min(first + 1, pieces.size())), pieces.end());
}

// Clears the buffer and the group list, so it belongs before the first request. The server name
// set here becomes the addressee of the authentication and ping stanzas. It does not connect, and
// it does not clear closedOnPurpose_, so it cannot revive a connection closed on purpose.
void GSServerConnection::open()
{
    server_->setServerName("gs");
    server_->setDelegate(std::static_pointer_cast<XServerDelegate>(
        std::static_pointer_cast<GSServerConnection>(shared_from_this())));
    server_->setSupportServerProtocolVersion("1.0");
    server_->setSupportProtocol(XServer::kProtocolTCP);
    server_->ping()->setInterval(kPingInterval);
    server_->ping()->setDelegate(std::static_pointer_cast<XSPingDataSourceDelegate>(
        std::static_pointer_cast<GSServerConnection>(shared_from_this())));
    auto router = std::make_shared<GSXMPPProcessor>();
    router->setEventProcessor(server_->eventProcessor());
    std::lock_guard lock(mutex_);
    sendataBuf_.clear();
    activeGroupArray_.clear();
    pingEventID_ = -1;
    xmppProcessor_ = std::move(router);
}

// Notes the time of last use. It takes no lock itself; callers hold mutex_.
void GSServerConnection::touch()
{
    activationTime_ = clockNow();
}

// The state becomes connecting before the transport starts, so requests arriving meanwhile are
// just buffered. Records to fail are moved out under the lock and failed after its release,
// because failRecords() leads to code that locks mutex_ again.
void GSServerConnection::connect()
{
    const bool noAddress = server_->serverAddr().count(XServerTCPAddr) == 0;
    std::vector<std::shared_ptr<XSEventInfo>> unreachable;
    {
        std::lock_guard lock(mutex_);
        readerStale_ = true;
        tlsUp_ = false;
        status_ = kStatusConnecting;
        if (noAddress) {
            // Without a host and TCP port nothing could ever connect: fail what waits now.
            status_ = kStatusClosed;
            unreachable = std::exchange(sendataBuf_, {});
        }
    }
    if (noAddress) {
        ns::logWarning("[GroupService] connection {} has no TCP address; {} requests failed", code(), unreachable.size());
        failRecords(unreachable);
        return;
    }
    net::SocketError error;
    if (!server_->startLoginServerWithError(&error)) {
        ns::logWarning("[GroupService] connection {} could not start connecting: {}", code(), error.message);
    }
}

// Chooses the next step under the lock and carries it out after releasing it, since connecting,
// certifying and failing lock mutex_ themselves. `data` is used when the request goes out at once;
// a buffered request is sent later from its own sendataBuf(), so both must hold the same stanza.
void GSServerConnection::sendDatawithEventData(const std::string& data, const std::shared_ptr<XSEventInfo>& info)
{
    if (!info) return;
    enum class Next { Nothing, Connect, Certify, Send, Fail } next = Next::Nothing;
    {
        std::lock_guard lock(mutex_);
        if (closedOnPurpose_) {
            next = Next::Fail;
        } else {
            switch (status_) {
            case kStatusClosed:
                sendataBuf_.push_back(info);
                next = Next::Connect;
                break;
            // The link is up but not authenticated, for instance because the token was missing or
            // refused. The new request is the occasion to try again with the present token.
            case kStatusConnected:
                sendataBuf_.push_back(info);
                next = Next::Certify;
                break;
            case kStatusAuthenticated:
                touch();
                next = Next::Send;
                break;
            default:  // connecting or authenticating: wait in the buffer
                sendataBuf_.push_back(info);
                break;
            }
        }
    }
    ns::logDebug("[GroupService] connection {}: request {} {}", code(), info->sys_iqID(),
                 next == Next::Send ? "sent" : next == Next::Fail ? "failed, closed" : "waits for the authentication");
    switch (next) {
    case Next::Connect: connect(); break;
    case Next::Certify: startCertification(); break;
    case Next::Send: server_->sendDatawithEventData(data, info); break;
    case Next::Fail: failRecords({info}); break;
    case Next::Nothing: break;
    }
}

// Sends the token as a request of its own. With no token it returns and leaves the state as it is,
// so a later request on a connected link tries again. authEventID_ remembers the newest attempt,
// and handleFinishedEvent() compares it with the id of the result.
void GSServerConnection::startCertification()
{
    std::shared_ptr<XSEventInfo> record;
    {
        std::lock_guard lock(mutex_);
        if (token_.empty() || closedOnPurpose_) {
            // code_ is read directly because mutex_ is held here; code() would lock it again.
            ns::logDebug("[GroupService] connection {}: no authentication yet ({})", code_,
                         closedOnPurpose_ ? "closed" : "no token");
            return;
        }
        authEventID_ = XSEventProcessor::newEventID();
        std::string stanza =
            fmt::format(kAuthFormat, escaped(jid_), escaped(server_->serverName()), authEventID_, escaped(token_));
        record = makeRecord(authEventID_, kAuthEventType, std::move(stanza),
                            std::make_shared<authGroupServiceIQProcessor>());
        touch();
        // Set before the stanza leaves, so that an answer arriving quickly finds the state already
        // authenticating and new requests go to the buffer.
        status_ = kStatusAuthenticating;
    }
    server_->sendDatawithEventData(record->sendataBuf(), record);
}

// Closes for good. closedOnPurpose_ is set first: from then on new requests fail at once, a
// transport disconnect is not reported, and the result of a running authentication is ignored.
// Buffered requests fail before pending ones.
void GSServerConnection::disconnectWithTerminateTag(bool terminate)
{
    std::vector<std::shared_ptr<XSEventInfo>> buffered;
    {
        std::lock_guard lock(mutex_);
        closedOnPurpose_ = true;
        buffered = std::exchange(sendataBuf_, {});
    }
    failRecords(buffered);
    // Pending requests fail too, each claimed first so that an answer racing with the close
    // cannot report it a second time.
    failRecords(claimPending(std::nullopt));
    {
        std::lock_guard lock(mutex_);
        status_ = kStatusClosed;
    }
    // The closing tag has to be handed over while the transport is still open, so it comes before
    // disconnect().
    if (terminate) server_->sendDirectlyWithData(server_->currentProtocol() == 1 ? kTerminateTCP : kTerminateHTTP);
    server_->disconnect();
}

// Requests of a group in this list have their results passed on by passOn(). Adding a group twice
// keeps one entry, so a single inActiveGroup() removes it.
void GSServerConnection::activeGroup(const std::string& gid)
{
    std::lock_guard lock(mutex_);
    if (std::find(activeGroupArray_.begin(), activeGroupArray_.end(), gid) == activeGroupArray_.end()) {
        activeGroupArray_.push_back(gid);
    }
}

// Stops serving a group and hands its unfinished requests to the caller, who then has to send or
// fail them. If no group is left, the pool is asked to close the connection; without a pool it
// stays open.
std::vector<std::shared_ptr<XSEventInfo>> GSServerConnection::inActiveGroup(const std::string& gid)
{
    std::vector<std::shared_ptr<XSEventInfo>> moved;
    bool none = false;
    {
        std::lock_guard lock(mutex_);
        std::erase(activeGroupArray_, gid);
        none = activeGroupArray_.empty();
        // Requests of the group still waiting for the authentication leave with it: once the
        // group is no longer served here their failure would reach nobody.
        for (auto it = sendataBuf_.begin(); it != sendataBuf_.end();) {
            if ((*it)->groupID() == gid) {
                moved.push_back(*it);
                it = sendataBuf_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Claim the group's pending requests before a close can run: closing drops what is still
    // pending on the connection, and the requests would then be lost instead of moved.
    auto pending = claimPending(gid);
    // Requests already sent come first, followed by those that were still waiting, each part in
    // its own order.
    pending.insert(pending.end(), moved.begin(), moved.end());
    if (none) {
        if (const auto owner = pool()) owner->closeConnection(std::static_pointer_cast<GSServerConnection>(shared_from_this()));
    }
    return pending;
}

// A snapshot: the records stay in the table and their timers keep running. A record whose timer is
// no longer armed is skipped, as its outcome is already being dealt with; one without a timer
// counts as unfinished. To take requests over, use takeUnfinishedEvents().
std::vector<std::shared_ptr<XSEventInfo>> GSServerConnection::unfinishEventArray() const
{
    std::vector<std::shared_ptr<XSEventInfo>> records;
    server_->eventProcessor()->fetchEventDict([&](XSEventProcessor::EventDict& table) {
        for (const auto& [key, info] : table) {
            const auto timeout = info->timer();
            if (!timeout || timeout->isArmed()) records.push_back(info);
        }
    });
    // The table is keyed by the decimal text of the id: put them back in the order sent.
    std::sort(records.begin(), records.end(),
              [](const auto& a, const auto& b) { return a->sys_iqID() < b->sys_iqID(); });
    return records;
}

// Unlike unfinishEventArray() this removes the records, so their results no longer arrive here and
// the caller becomes responsible for them.
std::vector<std::shared_ptr<XSEventInfo>> GSServerConnection::takeUnfinishedEvents()
{
    return claimPending(std::nullopt);
}

// Takes pending requests out of the event table, those of one group or, without a gid, of any
// group. disarm() decides who owns a request: where it returns false the record is left in the
// table for whoever is already finishing it.
std::vector<std::shared_ptr<XSEventInfo>> GSServerConnection::claimPending(const std::optional<std::string>& gid)
{
    std::vector<std::shared_ptr<XSEventInfo>> claimed;
    server_->eventProcessor()->fetchEventDict([&](XSEventProcessor::EventDict& table) {
        for (auto it = table.begin(); it != table.end();) {
            const auto& info = it->second;
            const auto timeout = info->timer();
            // The group is tested before the timer. In the other order, disarm() would stop the
            // time-out of requests that belong to other groups and stay in the table.
            if ((!gid || info->groupID() == *gid) && (!timeout || timeout->disarm())) {
                info->settimer(nullptr);
                // The copy must be made before the erase, because `info` refers to the table entry
                // that the erase destroys.
                claimed.push_back(info);
                it = table.erase(it);
            } else {
                ++it;
            }
        }
    });
    // Restores the order of sending by comparing numbers: as text "10" comes before "9", as ids 9
    // comes first.
    std::sort(claimed.begin(), claimed.end(),
              [](const auto& a, const auto& b) { return a->sys_iqID() < b->sys_iqID(); });
    return claimed;
}

// Copies the list but not the records, which are shared with the buffer; changing one changes what
// will be sent.
std::vector<std::shared_ptr<XSEventInfo>> GSServerConnection::bufferedEvents() const
{
    std::lock_guard lock(mutex_);
    return sendataBuf_;
}

// Builds the next ping with a new event id. The user and resource come from the group service, not
// from jid_, and are empty when there is no service. The record's type is what makes
// handleFinishedEvent() treat the result as a ping.
std::shared_ptr<XSEventInfo> GSServerConnection::xsPingEventData()
{
    const auto service = GroupCenter::defaultCenter()->service();
    const std::string jid = service ? service->jid() : std::string();
    const std::string resource = service ? service->clientResourse() : std::string();
    int id = 0;
    {
        std::lock_guard lock(mutex_);
        id = pingEventID_ = XSEventProcessor::newEventID();
    }
    std::string stanza = fmt::format(kPingFormat, escaped(jid), escaped(resource), escaped(server_->serverName()),
                                     escaped(resource), id);
    return makeRecord(id, kPingEventType, std::move(stanza), std::make_shared<pingIQProcessor>());
}

// ---- transport events ----

void GSServerConnection::xserverdidConnectToHost(XServer* /*server*/)
{
    ns::logDebug("[GroupService] connection {} connected", code());
    const bool tcp = server_->currentProtocol() == 1;
    {
        std::lock_guard lock(mutex_);
        touch();
        // Over TCP the state stays connecting until TLS is up, so requests keep waiting in the
        // buffer and a failed handshake is handled like a failed connect.
        if (!tcp) status_ = kStatusConnected;
    }
    if (tcp) {
        // The token is not sent yet on this path; authentication starts from xserverdidStartTLS().
        // Over HTTP there is no such step and it starts right here.
        server_->sendData(fmt::format(kStreamOpeningFormat, server_->supportServerProtocolVersion()));
    } else {
        startCertification();
    }
}

void GSServerConnection::xserverdidStartTLS(XServer* /*server*/)
{
    ns::logDebug("[GroupService] connection {} TLS up", code());
    {
        std::lock_guard lock(mutex_);
        // A handshake that ends after a deliberate close must not reopen the state or send the
        // token.
        if (closedOnPurpose_) return;
        // Reported on the main queue after every chunk read before the handshake, so those
        // were all handled as plain.
        tlsUp_ = true;
        status_ = kStatusConnected;
    }
    startCertification();
}

// Feeds one chunk to the reader, which calls the router as elements end. A stanza may be split
// over several TCP chunks, so the reader is kept between calls and replaced when marked stale.
void GSServerConnection::xserverdidReceiveData(XServer* server, const std::vector<std::uint8_t>& data)
{
    std::shared_ptr<GSXMPPProcessor> router;
    bool stale = false;
    bool plain = false;
    {
        std::lock_guard lock(mutex_);
        // Reads and clears the mark in one step under the lock. Other methods just set it; the
        // reader is rebuilt here, by the code that uses it, and so is not replaced in the middle
        // of ParseData().
        stale = std::exchange(readerStale_, false);
        plain = !tlsUp_;
        router = xmppProcessor_;
    }
    if (!router) return;
    if (stale || !xmlParser_) resetXmlParser();
    // Before TLS counts as plain for TCP alone; HTTP never reports that step, and its answers
    // would otherwise be dropped.
    plain = plain && server_->currentProtocol() == 1;
    router->beginChunk(server, plain);
    const int rc = xmlParser_->ParseData(std::span<const std::uint8_t>(data.data(), data.size()));
    if (rc != kXmlParseOk) {
        ns::logWarning("[GroupService] connection {}: received data not read (reader code {}), rest of chunk dropped",
                       code(), rc);
    }
    if (router->chunkDropped()) {
        ns::logWarning("[GroupService] connection {}: a stanza could not be routed, rest of chunk dropped", code());
    }
    if (router->droppedPlain() > 0) {
        ns::logWarning("[GroupService] connection {}: {} elements received before TLS dropped", code(),
                       router->droppedPlain());
    }
    // Over HTTP every response is a document of its own.
    if (server_->currentProtocol() == 2) {
        std::lock_guard lock(mutex_);
        readerStale_ = true;
    }
}

// Gives the next document a new reader. The old one goes first because it works on the state that
// is cleared next. The handlers receive raw pointers to the router and the facade, so both must
// outlive the reader.
void GSServerConnection::resetXmlParser()
{
    xmlParser_.reset();
    if (!xmlState_) xmlState_ = std::make_unique<tagXmlState>();
    CXmlNodeOperat::XmlInitStateSetCallbackNil(xmlState_.get(), true);
    std::shared_ptr<GSXMPPProcessor> router;
    {
        std::lock_guard lock(mutex_);
        router = xmppProcessor_;
    }
    XServer* facade = server_.get();
    tagXmlState* state = xmlState_.get();
    bool registered = true;
    // A TCP stream is one long document: its outer element opens and closes the stream, and a
    // stanza is complete when an element at depth 2 closes. An HTTP answer is complete when its
    // outer element closes.
    if (server_->currentProtocol() == 1) {
        registered = CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
                         state, 1, CXmlNodeOperat::kXmlCallbackOpen, router.get(), facade) &&
                     CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
                         state, 1, CXmlNodeOperat::kXmlCallbackClose, router.get(), facade) &&
                     CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
                         state, 2, CXmlNodeOperat::kXmlCallbackClose, router.get(), facade);
    } else {
        registered = CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
            state, 1, CXmlNodeOperat::kXmlCallbackClose, router.get(), facade);
    }
    if (!registered) ns::logError("[GroupService] connection {}: reader handlers not registered", code());
    xmlParser_ = std::make_unique<CXmlParser>();
    xmlParser_->SetXmlProState(state);
}

// A link lost while connecting fails the buffered requests and tells the delegate nothing else. In
// a later state the buffer is kept and the delegate learns of the loss, with a reason if the
// transport gave one.
void GSServerConnection::xserverDidDisconnectwithError(XServer* /*server*/, const net::SocketError* error)
{
    ns::logDebug("[GroupService] connection {} closed ({})", code(), error ? error->message : std::string("no error"));
    unsigned old = kStatusClosed;
    std::vector<std::shared_ptr<XSEventInfo>> buffered;
    {
        std::lock_guard lock(mutex_);
        if (closedOnPurpose_) return;
        old = status_;
        status_ = kStatusClosed;
        readerStale_ = true;
        tlsUp_ = false;
        if (old == kStatusConnecting) buffered = std::exchange(sendataBuf_, {});
    }
    server_->ping()->cancel();
    if (old == kStatusConnecting) {
        failRecords(buffered);
        return;
    }
    std::optional<GSConnectionError> reason;
    if (error) {
        reason = GSConnectionError{GSConnectionError::kTransportDomain, static_cast<int>(error->kind), error->message};
    }
    if (const auto receiver = delegate()) receiver->gsServerConnectionDidDisconnectWithError(this, reason);
}

void GSServerConnection::xserverdidFinishEvent(XServer* /*server*/, const std::shared_ptr<XSEventInfo>& info)
{
    handleFinishedEvent(info);
}

// ---- finished requests ----

void GSServerConnection::failRecords(const std::vector<std::shared_ptr<XSEventInfo>>& records)
{
    // Results go the same way as real answers, so mutex_ must be free here. Status 1 marks the
    // failure; the error code is left as the record has it.
    for (const auto& info : records) {
        info->setout_status(1);
        handleFinishedEvent(info);
    }
}

// Hands a result to the delegate if someone here still waits for it: `always` is set, it is a
// pushed message, or its group is active. A result for group g1 that arrives after
// inActiveGroup("g1") is dropped and does not count as use.
void GSServerConnection::passOn(const std::shared_ptr<XSEventInfo>& info, bool always)
{
    bool served = always;
    {
        std::lock_guard lock(mutex_);
        served = served || info->sys_EventType() == kPushedMessageType ||
                 std::find(activeGroupArray_.begin(), activeGroupArray_.end(), info->groupID()) !=
                     activeGroupArray_.end();
        if (served) touch();
    }
    if (!served) return;  // the group moved away: nobody here waits for it
    if (const auto receiver = delegate()) receiver->gsServerConnectiondidFinishEventInfo(this, info);
}

// Every finished request ends up here, whether answered, failed or timed out (status 2). Pings and
// the current authentication are dealt with inside the connection; the rest go on to the delegate
// through passOn().
void GSServerConnection::handleFinishedEvent(const std::shared_ptr<XSEventInfo>& info)
{
    if (!info) return;
    ns::logDebug("[GroupService] connection {}: request {} (type {}, group {}) finished with status {}, error {}",
                 code(), info->sys_iqID(), info->sys_EventType(), info->groupID(), info->out_status(),
                 info->out_errorCode());
    // The outcome of a ping is not looked at: its end, whatever the status, schedules the next
    // one.
    if (info->sys_EventType() == kPingEventType) {
        server_->ping()->restart();
        return;
    }
    bool isAuth = false;
    {
        std::lock_guard lock(mutex_);
        // The id is compared as well, so a late result of an earlier attempt cannot change the
        // state of the present one.
        isAuth = info->sys_EventType() == kAuthEventType && info->sys_iqID() == authEventID_;
    }
    if (isAuth) {
        std::vector<std::shared_ptr<XSEventInfo>> buffered;
        bool closing = false;
        {
            std::lock_guard lock(mutex_);
            closing = closedOnPurpose_;
            if (info->out_status() == 0 && !closing) {
                status_ = kStatusAuthenticated;
                // Emptied in the same locked step that sets the state. A request arriving before
                // it is in `buffered`, one arriving after it is sent directly, and none is left
                // behind in the buffer.
                buffered = std::exchange(sendataBuf_, {});
                touch();
            } else if (!closing) {
                status_ = kStatusConnected;
            }
        }
        if (closing) return;  // closed on purpose: what waited has been failed already
        if (info->out_status() == 0) {
            // The delegate hears of the success before the waiting requests go out.
            if (const auto receiver = delegate()) receiver->gsServerConnectionDidAuthSuccess(this);
            server_->ping()->start();
            for (const auto& record : buffered) server_->sendDatawithEventData(record->sendataBuf(), record);
            return;
        }
        // The state is connected again by now, so the next sendDatawithEventData() starts another
        // attempt.
        if (info->out_status() == 1 && info->out_errorCode() == 1) {
            // The token was refused: requests keep waiting for the next token or request.
            if (const auto receiver = delegate()) receiver->gsServerConnectiondidFailedToAuthWithErrorCode(this, 1);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // For other failures nothing waiting can be sent, so the buffer is taken out and its
            // requests share the fate of the authentication.
            buffered = std::exchange(sendataBuf_, {});
        }
        for (const auto& record : buffered) {
            // A time-out is passed on as status 2 with error 0. Otherwise the status is 1 with the
            // server's code: an authentication that failed with error 5 gives each waiting request
            // 1 and 5.
            record->setout_status(info->out_status() == 2 ? 2 : 1);
            record->setout_errorCode(info->out_status() == 2 ? 0 : info->out_errorCode());
            // Goes to passOn() directly: through handleFinishedEvent() a record with status 2
            // would close the connection at once, before the others are reported.
            passOn(record, false);
        }
        // Close once the present report has returned, on the queue it runs on.
        dispatch::Queue& queue = dispatch::isMainThread() ? dispatch::mainQueue() : dispatch::globalQueue();
        queue.async([self = weakSelf()] {
            if (const auto connection = self.lock()) connection->closeAfterFailure();
        });
        return;
    }
    // A request that timed out is taken as a sign of a dead link. It is reported even if its group
    // is no longer active, and then the connection closes.
    if (info->out_status() == 2) {
        passOn(info, true);
        closeAfterFailure();
        return;
    }
    passOn(info, false);
}

// Closes a link that no longer answers but leaves the object usable: closedOnPurpose_ stays unset,
// so a later request connects again.
void GSServerConnection::closeAfterFailure()
{
    {
        std::lock_guard lock(mutex_);
        // When several requests time out together, the first closes the link and the others return
        // here, so the delegate is told once.
        if (closedOnPurpose_ || status_ == kStatusClosed) return;
        status_ = kStatusClosed;
        readerStale_ = true;
    }
    server_->ping()->cancel();
    // The transport closes silently and stays usable; the pending requests stay in the table
    // for the group service, which takes them out and sends them again.
    if (const auto transport = server_->connection()) transport->disconnect();
    if (const auto receiver = delegate()) {
        receiver->gsServerConnectionDidDisconnectWithError(
            this, GSConnectionError{GSConnectionError::kGroupServiceDomain, GSConnectionError::kClosedCode, {}});
    }
}

// ---- accessors ----

unsigned GSServerConnection::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

std::string GSServerConnection::jid() const
{
    std::lock_guard lock(mutex_);
    return jid_;
}

// Takes effect with the next authentication; a stanza already built keeps the old value.
void GSServerConnection::setJid(const std::string& jid)
{
    std::lock_guard lock(mutex_);
    jid_ = jid;
}

std::string GSServerConnection::token() const
{
    std::lock_guard lock(mutex_);
    return token_;
}

// Storing a token does not start an authentication. A connected link uses it at the next
// startCertification(), for instance when a request arrives.
void GSServerConnection::setToken(const std::string& token)
{
    std::lock_guard lock(mutex_);
    token_ = token;
}

int GSServerConnection::authEventID() const
{
    std::lock_guard lock(mutex_);
    return authEventID_;
}

// open() sets this to -1, which stands until the first ping is built.
int GSServerConnection::pingEventID() const
{
    std::lock_guard lock(mutex_);
    return pingEventID_;
}

std::optional<double> GSServerConnection::activationTime() const
{
    std::lock_guard lock(mutex_);
    return activationTime_;
}

std::vector<std::string> GSServerConnection::activeGroupArray() const
{
    std::lock_guard lock(mutex_);
    return activeGroupArray_;
}

// The pool is held weakly, so this may be null and callers have to check.
std::shared_ptr<GSConnectionPool> GSServerConnection::pool() const
{
    std::lock_guard lock(mutex_);
    return pool_.lock();
}

void GSServerConnection::setPool(std::weak_ptr<GSConnectionPool> pool)
{
    std::lock_guard lock(mutex_);
    pool_ = std::move(pool);
}

// The returned shared_ptr keeps the receiver alive during a call, and the lock is released before
// that call, so the receiver may use this connection's accessors. Null when the receiver is gone.
std::shared_ptr<GSServerConnectionDelegate> GSServerConnection::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void GSServerConnection::setDelegate(std::weak_ptr<GSServerConnectionDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// Names the connection in log lines. It locks mutex_, so it must not be called while that is held.
std::string GSServerConnection::code() const
{
    std::lock_guard lock(mutex_);
    return code_;
}

void GSServerConnection::setCode(const std::string& code)
{
    std::lock_guard lock(mutex_);
    code_ = code;
}

// False while there is no transport, as well as for one that is not secured.
bool GSServerConnection::isSecureLink() const
{
    const auto transport = server_->connection();
    return transport != nullptr && transport->isSecure();
}
