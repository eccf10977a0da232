/*
 * Carries out the login conversation with the server over HTTP or TCP. A step method takes a new
 * id, records what waits for the answer under it and queues a stanza, which the login thread sends
 * in order. The IqResult callbacks and process methods read the answers, then start the next step
 * or end the pending login event. HTTP needs one sign request; TCP opens a stream and goes on with
 * jabber:iq:auth, or with a SASL exchange followed by a second stream, bind and session. Open()
 * empties the queue, so it has to precede the steps. The steps share the login record and status
 * in CGlbParam, and the current authentication id in authenIqId_.
 */
#include "EIMOperat/CEIMLogin.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CHttpNet.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/SystemLog.h"

namespace {

// Takes the server name and the language. The element is left unclosed because an XMPP stream
// stays open for as long as the conversation lasts.
const char kStreamHead[] =
    "<stream:stream to='%s' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "xml:lang='%s' version='1.0'>";
const char kStartTls[] = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const char kGraceful[] = "<type>graceful</type>";
const char kLoginNsTls[] = "urn:ietf:params:xml:ns:xmpp-tls";
const char kLoginNsSasl[] = "urn:ietf:params:xml:ns:xmpp-sasl";
const char kNsSession[] = "urn:ietf:params:xml:ns:xmpp-session";

std::string xml(const std::string& text)
{
    return KArith::URLEncode(text);
}

using engine::attr;
using engine::textOf;

tagXmlNode* child(const tagXmlNode* node, std::string_view tag)
{
    return CXmlNodeOperat::XmlGetChildNodeTag(node, tag);
}

std::string iqIdText(int n)
{
    return xml(IqProcess::IqIdText(n));
}

// The id of a request the standard login steps make: "<resource>_<n>_<token>".
std::string resourceIqId(const std::string& resource, int n)
{
    return xml(resource + "_" + std::to_string(n) + "_" + IqProcess::IqIdToken(n));
}

std::shared_ptr<CEventProcess> events()
{
    return CGlbParam::instance().EventProcess();
}

// Ends the event waiting under iqId with a status, an error code and an optional result object.
// Without an event processor it does nothing.
void loginComplete(int iqId, int status, int error, std::shared_ptr<ns::Object> out = nullptr)
{
    if (auto e = events()) e->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, static_cast<std::uint8_t>(status), error, std::move(out));
}

// Drops the event without any outcome, for instance when a step has been answered and the login
// goes on under another id.
void deletePending(int iqId)
{
    if (auto e = events()) e->DelEventInfoByID(iqId);
}

void queueLogin(const std::string& stanza, int iqId)
{
    if (auto login = CGlbParam::instance().EIMLogin()) login->AddDataToQueueIqId(stanza, iqId);
}

// JID into UID and the company id (the part after "@").
void splitJid(CEIMLoginInfo& login)
{
    const std::string jid = login.JID();
    // JID "u1@c9" gives UID "u1" and company id "c9"; without an "@" both keep their old values.
    const auto at = jid.find('@');
    if (at == std::string::npos) return;
    login.setUID(jid.substr(0, at));
    CGlbParam::instance().setCurCompanyID(jid.substr(at + 1));
}

void finishLogin()
{
    CGlbParam& glb = CGlbParam::instance();
    // Stops the login thread, which discards whatever is still queued, before the status says
    // logged in. Callers complete the login event after this, so whoever receives it already finds
    // the new status.
    if (auto login = glb.EIMLogin()) login->Close();
    glb.setEIMStatus(kEIMStatusLoggedIn);
}

std::string hexToBytes(const std::string& hex)
{
    std::string out;
    // Two digits make one byte: "0aff" gives the bytes 0x0A and 0xFF. An odd last digit is
    // ignored, and std::stoi throws when a pair does not start with a hex digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

int saslCodeForName(std::string_view name)
{
    if (name == "not-authorized") return kEventErrorNotAuthorized;
    if (name == "service-unavailable") return kEventErrorServiceUnavailable;
    if (name == "service-busy") return kEventErrorServiceBusy;
    if (name == "service-error") return kEventErrorServiceError;
    if (name == "item-not-found") return kEventErrorRedirect;
    // Also stands for a name that is not in the table; ProcessFailureUserData takes it as the cue
    // to look at the child elements.
    return kEventErrorNone;
}

}  // namespace

CEIMLogin::~CEIMLogin()
{
    // The running thread holds a shared_ptr to this object, so destruction cannot begin while
    // ProLoginThrd is at work. The login thread may itself drop the last handle, and then Close
    // detaches it instead of joining.
    Close();
}

std::string CEIMLogin::ComputeDigest(const std::string& streamId, const std::string& passwordHash)
{
    // The order is part of the protocol: stream id "abc" and hash "12" are digested as "abc12".
    // The stream id ties the digest to the current stream.
    return KArith::ComputeSHA(streamId + passwordHash);
}

void CEIMLogin::Open(std::uint8_t signMode)
{
    setSignMode(signMode);
    // Taken before mutex_. Close releases mutex_ before it takes this one, so no path waits for
    // threadMutex_ while holding mutex_.
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stanzas left from an earlier attempt must not go out on the new one.
        dataList_.clear();
        stopLoginThrd_ = false;
    }
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (thread_.joinable()) return;
    // The thread holds the object, so a Close made from its own callback (which detaches
    // instead of joining) cannot free it under the running thread.
    thread_ = std::thread([self = shared_from_this()] { self->ProLoginThrd(); });
}

void CEIMLogin::Close()
{
    {
        // The thread tests the flag while holding mutex_, so setting it under the same lock keeps
        // the wake-up from falling between its test and its wait. The lock is released before the
        // join, because the thread needs it to see the flag and to clear the queue.
        std::lock_guard<std::mutex> lock(mutex_);
        stopLoginThrd_ = true;
    }
    wake_.notify_all();
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    engine::joinOrDetach(thread_);
}

void CEIMLogin::Pause()
{
    // Only the queue is emptied: the thread keeps running, and a stanza it is already sending is
    // not called back.
    std::lock_guard<std::mutex> lock(mutex_);
    dataList_.clear();
}

void CEIMLogin::AddDataToQueueIqId(const std::string& text, int iqId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The thread is not woken, since its wait looks only at the stop flag; the stanza goes out on
    // a later turn.
    dataList_.push_back(CBufElement{text, iqId, kBufferTypeOther});
}

std::size_t CEIMLogin::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dataList_.size();
}

std::vector<std::string> CEIMLogin::queuedTexts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const CBufElement& e : dataList_) out.push_back(e._Buffer);
    return out;
}

int CEIMLogin::SendEIMDataIqId(const std::string& text, int iqId)
{
    CGlbParam& glb = CGlbParam::instance();
    const int connectType = glb.ConnectType();
    if (isHttpConnectType(connectType)) {
        // Blocks this thread until the server has answered (its reply is handled before).
        if (auto http = glb.HttpNet()) return http->SendDataIqIdAddBody(text, iqId, true);
    }
    if (connectType == kConnectTypeTcp) {
        if (auto tcp = glb.TcpNet()) return tcp->SendDataIqId(text, iqId);
    }
    return 0;
}

bool CEIMLogin::ProcessOneTurn()
{
    std::optional<CBufElement> head;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dataList_.empty()) head = dataList_.front();
    }
    if (!head) return false;
    // Sent without holding mutex_: over HTTP the reply is handled inside this call, and its
    // callback may queue the next step or call Close, both of which lock mutex_. The element stays
    // at the head meanwhile, so count() still includes it.
    const int rc = SendEIMDataIqId(head->_Buffer, head->_IqId);
    if (CGlbParam::instance().EIMStatus() == kEIMStatusClosed) return true;
    // Any result but 0 means the stanza was not written, which ends the event at once instead of
    // leaving it to wait for an answer. Negative ids have no event to end.
    if (rc != 0 && head->_IqId >= 0) loginComplete(head->_IqId, kEventStatusFailed, kEventErrorNotWritten);
    std::lock_guard<std::mutex> lock(mutex_);
    // The queue may have been emptied during the send, by Pause for example, and pop_front on an
    // empty deque is undefined.
    if (!dataList_.empty()) dataList_.pop_front();
    return true;
}

void CEIMLogin::ProLoginThrd()
{
    // An exception that left the thread function would end the whole program.
    try {
        for (;;) {
            if (CGlbParam::instance().EIMStatus() == kEIMStatusClosed) break;
            ProcessOneTurn();
            std::unique_lock<std::mutex> lock(mutex_);
            // Returns true only once the stop flag is set; a plain timeout gives false and starts
            // the next turn. One stanza goes out per turn, so three queued stanzas need three
            // turns.
            if (wake_.wait_for(lock, engine::kTick, [this] { return stopLoginThrd_; })) break;
        }
    } catch (const std::exception& e) {
        ns::logWarning("[EIMOperat] login thread ended: {}", e.what());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Reached on a normal stop as well as after an exception, so the object ends up stopped with
    // an empty queue either way.
    stopLoginThrd_ = true;
    dataList_.clear();
}

int CEIMLogin::StartHttpLogin(std::uint8_t signMode)
{
    try {
        CGlbParam& glb = CGlbParam::instance();
        auto login = glb.LoginInfo();
        if (!login) return kEIMMissingArgument;
        const int n = IqProcess::NewIqId();
        const std::string stanza = "<iq xmlns='' type='get' id='" + iqIdText(n) + "'><auth><client>" +
                                   xml(login->Resource()) + "</client><username>" + xml(login->LoginName()) +
                                   "</username><password>" + xml(login->Pswd_Hash()) + "</password>" +
                                   (signMode == 1 ? kGraceful : "") + "</auth></iq>";
        // The callback and the event are registered before the stanza is queued, because the login
        // thread can send it and have the answer handled at once. The same number n links the
        // stanza's id, the callback, the event and the queue element; the later steps keep this
        // order too.
        IqProcess::IqAddLoginStepCallback(n, std::make_shared<IqResultHttpSign>());
        if (auto e = events()) e->AddEventInfoEventType(n, kEventHttpLogin);
        AddDataToQueueIqId(stanza, n);
        return kEIMAccepted;
    } catch (...) {
        // Callers get a result code whatever was thrown.
        return kEIMException;
    }
}

int CEIMLogin::TcpLogin_OpenStream()
{
    try {
        CGlbParam& glb = CGlbParam::instance();
        const int n = IqProcess::NewIqId();
        // A stream head has no iq id to match an answer by, so the number is kept where the
        // handlers can find it; ProcessFailureUserData uses it to delete this event.
        glb.setOpenEIMStreamIqId(n);
        if (auto e = events()) e->AddEventInfoEventTypeInParamMaxDelayTime(n, kEventTcpLogin, nullptr, kMaxDelayStreamHead);
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, kStreamHead, xml(glb.ServerName()).c_str(), "zh_CN");
        AddDataToQueueIqId(buffer, n);
        return kEIMAccepted;
    } catch (...) {
        return kEIMException;
    }
}

int CEIMLogin::TcpLogin_RequestTSL()
{
    const int n = IqProcess::NewIqId();
    // The starttls element carries no id either. authenIqId_ remembers the step now waiting, and
    // the handlers of the answer end that event through it.
    authenIqId_.store(n);
    if (auto e = events()) e->AddEventInfoEventTypeInParamMaxDelayTime(n, kEventTcpLogin, nullptr, kMaxDelayStreamHead);
    AddDataToQueueIqId(kStartTls, n);
    return kEIMAccepted;
}

int CEIMLogin::StartLogin_NonSASL()
{
    try {
        auto login = CGlbParam::instance().LoginInfo();
        const std::string name = login ? login->LoginName() : std::string();
        const int n = IqProcess::NewIqId();
        authenIqId_.store(n);
        // First of two steps: it asks which fields the server wants for this name, and
        // IqResultGetAuth picks the credentials from the answer.
        const std::string stanza = "<iq type='get' id='" + iqIdText(n) +
                                   "'><query xmlns='jabber:iq:auth'><loginname>" + xml(name) +
                                   "</loginname></query></iq>";
        IqProcess::IqAddLoginStepCallback(n, std::make_shared<IqResultGetAuth>());
        if (auto e = events()) e->AddEventInfoEventType(n, kEventTcpLogin);
        AddDataToQueueIqId(stanza, n);
        return kEIMAccepted;
    } catch (...) {
        return kEIMException;
    }
}

int CEIMLogin::Login_GetAuthResult(const std::string& credentials)
{
    // Second step. The credentials are inserted as ready-made XML, so the caller must already have
    // encoded the values in them, as IqResultGetAuth does for the password and the resource.
    try {
        CGlbParam& glb = CGlbParam::instance();
        auto login = glb.LoginInfo();
        const std::string name = login ? login->LoginName() : std::string();
        glb.setNonSASLPreLoginName(name);
        glb.setNonSASLPreText(credentials);
        const int n = IqProcess::NewIqId();
        authenIqId_.store(n);
        const std::string stanza = "<iq type='set' id='" + iqIdText(n) +
                                   "'><query xmlns='jabber:iq:auth'><loginname>" + xml(name) + "</loginname>" +
                                   credentials + (SignMode() == 1 ? kGraceful : "") + "</query></iq>";
        IqProcess::IqAddLoginStepCallback(n, std::make_shared<IqResultSetAuth>());
        if (auto e = events()) e->AddEventInfoEventType(n, kEventTcpLogin);
        AddDataToQueueIqId(stanza, n);
        return kEIMAccepted;
    } catch (...) {
        return kEIMException;
    }
}

int CEIMLogin::processRequestTSLNodeUserData(tagXmlNode* node, CEIMLoginInfo* /*userData*/)
{
    // A missing attribute compares unequal as well, so the element is ignored unless it carries
    // the TLS namespace.
    if (attr(node, "xmlns") != std::optional<std::string>(kLoginNsTls)) return 0;
    deletePending(authenIqId_.load());
    if (auto tcp = CGlbParam::instance().TcpNet()) tcp->startTLS();
    return 0;
}

// Despite its name this answers a SASL DIGEST-MD5 challenge: it decodes the base64 text, takes
// realm and nonce from it, computes the response and queues it. The stored password hash stands
// where the scheme has the password.
int CEIMLogin::processStartTSLNodeUserData(tagXmlNode* node, CEIMLoginInfo* /*userData*/)
{
    CGlbParam& glb = CGlbParam::instance();
    auto login = glb.LoginInfo();
    if (!login) return 0;
    const auto decoded = KArith::dataWithBase64EncodedString(textOf(node));
    const std::string challenge = decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
    std::string realm;
    std::string nonce;
    std::size_t start = 0;
    // Walks the comma-separated pairs: in realm="a",nonce="x1" the first piece is characters 0 to
    // 8, start moves to 10, and the second piece runs to the end at 20. Start then becomes 21 and
    // the loop stops. A start equal to the size is still a valid substr position and gives an
    // empty piece, which is skipped.
    while (start <= challenge.size()) {
        std::size_t end = challenge.find(',', start);
        if (end == std::string::npos) end = challenge.size();
        const std::string piece = challenge.substr(start, end - start);
        // Splits at the first "=" only, so a value that contains one, such as nonce="ab==", stays
        // whole.
        const auto eq = piece.find('=');
        if (eq != std::string::npos) {
            const std::string key = piece.substr(0, eq);
            std::string value = piece.substr(eq + 1);
            // Drops the first and last character of a quoted value: "x1" with its quotes has 4
            // characters and keeps the 2 in the middle. A lone quote becomes empty.
            if (!value.empty() && value.front() == '"') value = value.size() >= 2 ? value.substr(1, value.size() - 2) : "";
            if (key == "realm") realm = value;
            if (key == "nonce") nonce = value;
        }
        start = end + 1;
    }
    const std::string user = login->LoginName();
    const std::string cnonce = KArith::StringWithGUID();
    const std::string digestUri = "xmpp/es";
    // The scheme wants the first MD5 as 16 raw bytes here, not as 32 hex digits; nonce and cnonce
    // follow as text. Without hexToBytes the server would compute another value.
    const std::string a1 = hexToBytes(KArith::ComputeMD5(user + ":" + realm + ":" + login->Pswd_Hash())) + ":" +
                           nonce + ":" + cnonce;
    const std::string ha1 = KArith::ComputeMD5(a1);
    const std::string ha2 = KArith::ComputeMD5("AUTHENTICATE:" + digestUri);
    // The count 00000001, the qop "auth", the cnonce and the digest-uri enter the hash exactly as
    // the body below states them. The server repeats the calculation from the body, so a change to
    // one place must be made in the other.
    const std::string response = KArith::ComputeMD5(ha1 + ":" + nonce + ":00000001:" + cnonce + ":auth:" + ha2);
    const std::string body = "username=\"" + user + "\",realm=\"" + realm + "\",nonce=\"" + nonce + "\",cnonce=\"" +
                             cnonce + "\",nc=00000001,qop=auth,digest-uri=\"" + digestUri + "\",response=" +
                             response + ",charset=utf-8";
    const int n = IqProcess::NewIqId();
    // The response element has no iq callback; success and failure both find the waiting event
    // through this id.
    authenIqId_.store(n);
    if (auto e = events()) e->AddEventInfoEventType(n, kEventTcpLogin);
    AddDataToQueueIqId("<response xmlns='" + std::string(kLoginNsSasl) + "'>" + KArith::base64Encoding(body) + "</response>", n);
    return 0;
}

int CEIMLogin::processFirstResponseUserData(tagXmlNode* /*node*/, CEIMLoginInfo* /*userData*/)
{
    deletePending(authenIqId_.load());
    // The reader must not be replaced inside its own callback: reopen after this element, on the
    // transport's queue (before any later read is handled).
    auto tcp = CGlbParam::instance().TcpNet();
    if (!tcp) return 0;
    // The weak handle keeps the waiting task from holding a closed transport alive. The connection
    // number is read now and compared again when the task runs.
    tcp->post([weak = std::weak_ptr<CTcpNet>(tcp), connection = tcp->ConnectionNumber()] {
        CGlbParam& glb = CGlbParam::instance();
        auto current = weak.lock();
        auto login = glb.EIMLogin();
        // Only on the connection that read the success: not on a transport closed or replaced
        // meanwhile, nor on the same transport once that connection has ended (a pause) and
        // maybe another begun, whose reader and stream this is not to reset. A success handled
        // just after a pause took the paused transport's number: that transport is not running,
        // and resuming it takes another number.
        if (!current || glb.TcpNet() != current || current->ConnectionNumber() != connection ||
            current->RunState() != 1 || !login)
            return;
        // XMPP starts a new stream after SASL success, and a parser still inside the old document
        // could not accept a second root. The reset and the flag come before the new head is
        // queued, so the server's answer meets a fresh parser.
        current->resetXmlParser();
        current->setSecondResetStream(true);
        login->TcpLogin_OpenStream();
    });
    return 0;
}

void CEIMLogin::RequestXmppBind()
{
    auto login = CGlbParam::instance().LoginInfo();
    if (!login) return;
    const int n = IqProcess::NewIqId();
    const std::string resource = login->Resource();
    // The callback receives n so that it can delete that id when the answer comes. The resource
    // sent is a request: the server may assign another, and the callback stores the one it
    // returns.
    IqProcess::IqAddLoginStepCallback(n, std::make_shared<IqResultXmppBind>(n));
    AddDataToQueueIqId("<iq id='" + resourceIqId(resource, n) + "' type='set'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>" + xml(resource) +
                           "</resource></bind></iq>",
                       n);
}

int CEIMLogin::ProcessFailureUserData(tagXmlNode* node, CEIMLoginInfo* /*userData*/)
{
    CGlbParam& glb = CGlbParam::instance();
    // Done before the namespace is examined, so every failure element takes the status back to
    // open.
    glb.setEIMStatus(kEIMStatusOpen);
    const auto ns = attr(node, "xmlns");
    if (!ns) return -1;
    if (*ns == kLoginNsTls) {
        loginComplete(authenIqId_.load(), kEventStatusFailed, kEventErrorNone);
        return 0;
    }
    if (*ns != kLoginNsSasl) return 0;
    // The condition may be the element's text or the name of a child element. The text is tried
    // first, and the children are searched only when it is no known name.
    int code = saslCodeForName(textOf(node));
    std::shared_ptr<ns::Object> address;
    if (code == kEventErrorNone) {
        if (tagXmlNode* notFound = child(node, "item-not-found")) {
            code = kEventErrorRedirect;
            // This child means that the account is served elsewhere; the address read from its
            // eimserver element travels with the failed event as its result object.
            address = IqProcess::ReadTrustedServerAddress(child(notFound, "eimserver"));
        } else {
            for (const char* name : {"not-authorized", "service-unavailable", "service-busy", "service-error"}) {
                if (child(node, name) != nullptr) {
                    code = saslCodeForName(name);
                    break;
                }
            }
        }
    }
    // The stream event is dropped without an outcome, so the failure is reported once, under the
    // authentication id.
    deletePending(glb.OpenEIMStreamIqId());
    loginComplete(authenIqId_.load(), kEventStatusFailed, code, address);
    return 0;
}

void IqResultGetAuth::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    CGlbParam& glb = CGlbParam::instance();
    const auto type = attr(node, "type");
    if (type == std::optional<std::string>("error")) {
        glb.setEIMStatus(kEIMStatusOpen);
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
        return;
    }
    if (type != std::optional<std::string>("result")) return;
    deletePending(iqId);
    tagXmlNode* query = child(node, "query");
    auto login = glb.LoginInfo();
    // A record passed in takes precedence over the global one. The local shared_ptr keeps the
    // global record alive while the raw pointer is in use.
    CEIMLoginInfo* record = userData != nullptr ? userData : login.get();
    std::string credentials;
    const std::string streamId = glb.EIMStreamID();
    // The digest is computed from the stream id, so it is chosen only when the server offers it
    // and that id is known. Otherwise the password field is used if offered.
    if (child(query, "digest") != nullptr && !streamId.empty()) {
        if (record != nullptr && !record->Pswd_Hash().empty()) {
            credentials = "<digest>" + CEIMLogin::ComputeDigest(streamId, record->Pswd_Hash()) + "</digest>";
        }
    } else if (child(query, "password") != nullptr) {
        credentials = "<password>" + xml(record != nullptr ? record->Pswd() : std::string()) + "</password>";
    } else {
        glb.setEIMStatus(kEIMStatusOpen);
        // The server offers neither field, so no login can follow: the closing tag ends the
        // stream. It goes through the general send queue, not the login queue.
        if (auto queue = glb.SendQueue()) (void)queue->AddDataToQueueIqId("</stream:stream>", kIqIdNone);
        return;
    }
    if (child(query, "resource") != nullptr) {
        credentials += "<resource>" + xml(record != nullptr ? record->Resource() : std::string()) + "</resource>";
    }
    if (auto part = glb.EIMLogin()) part->Login_GetAuthResult(credentials);
}

void IqResultSetAuth::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    CGlbParam& glb = CGlbParam::instance();
    const auto type = attr(node, "type");
    auto fail = [&] {
        glb.setEIMStatus(kEIMStatusOpen);
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
    };
    if (type == std::optional<std::string>("error")) return fail();
    if (type != std::optional<std::string>("result")) return;
    const std::string account = textOf(child(child(node, "query"), "account"));
    const auto to = attr(node, "to");
    tagXmlNode* jidNode = child(node, "jid");
    // Exactly one of the two must be present: "to" means logged in, "jid" means that another
    // session exists. Both or neither is treated as a failure.
    if (to.has_value() == (jidNode != nullptr)) return fail();
    auto login = glb.LoginInfo();
    if (to) {
        if (!login) return fail();
        // "u1@c9/pc" gives JID "u1@c9" and resource "pc". Without a slash the whole value becomes
        // the resource and the JID stays as it was.
        const auto slash = to->find('/');
        if (slash != std::string::npos) {
            login->setJID(to->substr(0, slash));
            login->setResource(to->substr(slash + 1));
        } else {
            login->setResource(*to);
        }
        splitJid(*login);
        auto result = std::make_shared<EIM_TCPLoginResult>();
        result->setJID(login->JID());
        result->setResource(login->Resource());
        result->setAccount(account);
        finishLogin();
        loginComplete(iqId, kEventStatusDone, kEventErrorNone, result);
        return;
    }
    if (!jidNode->text || jidNode->text->empty()) return;
    // The login is not finished here: its event is dropped, and the other session's JID and
    // resource are reported as an event of their own, leaving the status unchanged.
    deletePending(iqId);
    const std::string value = *jidNode->text;
    auto session = std::make_shared<EIM_ExistSession>();
    const auto slash = value.find('/');
    if (slash != std::string::npos) {
        session->setJID(value.substr(0, slash));
        session->setResource(value.substr(slash + 1));
    } else {
        session->setResource(value);
    }
    engine::report(kEventExistSession, session);
}

void IqResultHttpSign::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    CGlbParam& glb = CGlbParam::instance();
    const auto type = attr(node, "type");
    auto fail = [&] {
        glb.setEIMStatus(kEIMStatusOpen);
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
    };
    if (!type) return fail();
    if (tagXmlNode* error = child(node, "error")) {
        const auto condition = attr(error, "condition");
        if (!condition) return;
        glb.setEIMStatus(kEIMStatusOpen);
        if (*condition == "item-not-found") {
            // As in ProcessFailureUserData, a redirect carries the address of the server to use
            // instead.
            loginComplete(iqId, kEventStatusFailed, kEventErrorRedirect,
                     IqProcess::ReadTrustedServerAddress(child(error, "eimserver")));
            return;
        }
        const int code = saslCodeForName(*condition);
        loginComplete(iqId, kEventStatusFailed, code == kEventErrorRedirect ? kEventErrorNone : code);
        return;
    }
    if (*type == "error") return fail();
    if (*type != "result") return;
    tagXmlNode* auth = child(node, "auth");
    auto number = [&](const char* tag) {
        try {
            // A missing or non-numeric text makes std::stoi throw and counts as 0, while trailing
            // characters are ignored: "30" and "30s" both give 30.
            return std::stoi(textOf(child(auth, tag)));
        } catch (...) {
            return 0;
        }
    };
    // Stored before the result object is built, which reads both times back from CGlbParam.
    glb.setHttpIdleTime(number("idle"));
    glb.setHttpWaitTime(number("wait"));
    auto login = glb.LoginInfo();
    if (tagXmlNode* account = child(auth, "account"); account && login) login->setAccount(textOf(account));
    const auto to = attr(node, "to");
    tagXmlNode* jidNode = child(node, "jid");
    if (to && jidNode == nullptr && login) {
        // Unlike the TCP answer, a value without a slash changes neither the JID nor the resource.
        const auto slash = to->find('/');
        if (slash != std::string::npos) {
            login->setJID(to->substr(0, slash));
            login->setResource(to->substr(slash + 1));
        }
        splitJid(*login);
        auto result = std::make_shared<EIM_HttpLoginResult>();
        result->setJID(login->JID());
        result->setResource(login->Resource());
        result->setAccount(login->Account());
        result->setIdleTime(glb.HttpIdleTime());
        result->setWaitTime(glb.HttpWaitTime());
        finishLogin();
        loginComplete(iqId, kEventStatusDone, kEventErrorNone, result);
        return;
    }
    if (!to && jidNode != nullptr && jidNode->text && !jidNode->text->empty()) {
        deletePending(iqId);
        const std::string value = *jidNode->text;
        const auto slash = value.find('/');
        if (slash == std::string::npos) return;
        auto session = std::make_shared<EIM_ExistSession>();
        session->setJID(value.substr(0, slash));
        session->setResource(value.substr(slash + 1));
        engine::report(kEventExistSession, session);
        return;
    }
    // Reached when "to" and "jid" are both present or both missing, when "jid" has no text, or
    // when "to" arrives without a login record to fill.
    fail();
}

void IqResultXmppBind::IQCallbackIqNodeUserData(int /*iqId*/, tagXmlNode* node, CEIMLoginInfo* /*userData*/)
{
    tagXmlNode* bind = child(node, "bind");
    if (bind == nullptr) return;
    CGlbParam& glb = CGlbParam::instance();
    auto login = glb.LoginInfo();
    if (!login) return;
    const std::string jid = textOf(child(bind, "jid"));
    const auto slash = jid.find('/');
    // Without a slash the position is npos, and substr then takes the whole text as the JID.
    login->setJID(jid.substr(0, slash));
    if (slash != std::string::npos) login->setResource(jid.substr(slash + 1));
    const int m = IqProcess::NewIqId();
    IqProcess::IqAddLoginStepCallback(m, std::make_shared<IqResultXmppSession>());
    deletePending(bindIqId_);
    // From here the login waits under m, the id of the session request, and IqResultXmppSession
    // completes it.
    if (auto e = events()) e->AddEventInfoEventType(m, kEventTcpLogin);
    queueLogin("<iq id='" + resourceIqId(login->Resource(), m) + "' type='set'><session xmlns='" +
                   std::string(kNsSession) + "'/></iq>",
               m);
}

void IqResultXmppSession::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* /*userData*/)
{
    tagXmlNode* session = child(node, "session");
    // Only an answer that repeats the session element with its namespace finishes the login.
    if (attr(session, "xmlns") != std::optional<std::string>(kNsSession)) return;
    CGlbParam& glb = CGlbParam::instance();
    auto login = glb.LoginInfo();
    if (!login) return;
    // Works on the JID that the bind answer stored, so bind must come first. This answer brings no
    // account, and the result object's account is left unset.
    splitJid(*login);
    auto result = std::make_shared<EIM_TCPLoginResult>();
    result->setJID(login->JID());
    result->setResource(login->Resource());
    finishLogin();
    loginComplete(iqId, kEventStatusDone, kEventErrorNone, result);
}
