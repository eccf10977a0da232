/*
 * Drives the engine in tests and plays the server it talks to. Delegates record the events the
 * engine reports under a mutex, from whatever thread reports them, while the test pumps the main
 * queue until the event it wants is in the list. The fixture closes the engine and resets its
 * shared state around each test, so one test's leftovers do not reach the next. The scripted
 * server runs on its own thread, walking its steps over a single accepted connection and
 * collecting the decrypted input that tests read back.
 */
#include "tests/support/EngineTestSupport.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/IqProcess.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParseDelegate.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/support/imserver/LoopbackListener.h"
#include "tests/support/TestSupport.h"

namespace enginetest {

void RecordingDelegate::handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(std::int16_t event,
                                                                           std::shared_ptr<ns::Object> in,
                                                                           int status, int errorCode,
                                                                           std::shared_ptr<ns::Object> out)
{
    {
        // The lock covers only the append, so a test woken below can take it at once.
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({event, status, errorCode, std::move(in), std::move(out)});
    }
    cv_.notify_all();
    // A test in waitFor() sits in the main loop, so an event recorded on another thread has to
    // wake that loop for its predicate to be tried again.
    dispatch::RunLoop::main()->wakeUp();
}

void ClosingDelegate::handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(std::int16_t event,
                                                                         std::shared_ptr<ns::Object> in, int status,
                                                                         int errorCode,
                                                                         std::shared_ptr<ns::Object> out)
{
    // fired_ is only touched by a matching event, and exchange lets just the first one through: a
    // second trigger, even one reported while Close is running, is merely recorded.
    if (event == trigger_ && !fired_.exchange(true)) {
        if (before_) before_();
        const auto start = std::chrono::steady_clock::now();
        CEIMProcess process;
        (void)process.Close();
        // Stored before closed_, so whoever sees closed() return true also reads the final
        // duration.
        closeSeconds_.store(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        closed_.store(true);
    }
    // Recorded after Close has returned, so a test that waits for the first trigger event finds
    // closed() already true.
    RecordingDelegate::handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(event, std::move(in), status, errorCode,
                                                                           std::move(out));
}

std::vector<HeardEvent> RecordingDelegate::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::size_t RecordingDelegate::count(std::int16_t event) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : events_) n += e.event == event ? 1 : 0;
    return n;
}

HeardEvent RecordingDelegate::waitFor(std::int16_t event, double seconds)
{
    HeardEvent found;
    // The mutex is taken inside the predicate and not around the pumping, because callbacks that
    // run meanwhile need it to record their events.
    pumpUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& e : events_) {
                if (e.event == event) {
                    found = e;
                    return true;
                }
            }
            return false;
        },
        seconds);
    return found;
}

bool pumpUntil(const std::function<bool()>& predicate, double seconds) { return kvtest::pumpUntil(predicate, seconds); }

namespace {

class NodeCatcher : public XmlParseDelegate {
public:
    // Keeps a reference to the caller's function, so the catcher must not outlive it; withNode()
    // uses both within one call.
    explicit NodeCatcher(const std::function<void(tagXmlNode*)>& fn) : fn_(fn) {}
    void handleXmlNodeuserdata(tagXmlNode* node, void*) override { fn_(node); }

private:
    const std::function<void(tagXmlNode*)>& fn_;
};

}  // namespace

void withNode(const std::string& xml, const std::function<void(tagXmlNode*)>& fn)
{
    tagXmlState state;
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    NodeCatcher catcher(fn);
    // Registered for the close of the element at depth 1, the root, so that `fn` sees it with its
    // content already parsed.
    ASSERT_TRUE(CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
        &state, 1, CXmlNodeOperat::kXmlCallbackClose, &catcher, nullptr));
    {
        // The inner block ends the parser before the state it points to is destroyed.
        CXmlParser parser;
        parser.SetXmlProState(&state);
        ASSERT_EQ(parser.ParseData(xml), kXmlParseOk) << xml;
    }
    CXmlNodeOperat::XmlDestroyState(&state);
}

void EngineTest::SetUp()
{
    CEIMProcess process;
    (void)process.Close();
    CGlbParam::instance().resetForTesting();
    process.setClientResource(1);
    delegate_ = std::make_shared<RecordingDelegate>();
    process.setDelegate(delegate_);
}

void EngineTest::TearDown()
{
    CEIMProcess process;
    (void)process.Close();
    // Runs what the engine left on the main queue before the reset, while delegate_ is still held,
    // so no late task spills into the next test.
    dispatch::drainMain();
    CGlbParam::instance().resetForTesting();
}

std::string streamHead()
{
    // The stream element is left open on purpose: in XMPP it spans the whole connection, and
    // stanzas follow as its children.
    return std::string("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                       "xmlns:stream='http://etherx.jabber.org/streams' from='es' id='") +
           ScriptedServer::kStreamId + "' version='1.0'>";
}

ScriptedServer::ScriptedServer(std::vector<Step> steps, std::string certFile, std::string keyFile)
    : steps_(std::move(steps)), certFile_(std::move(certFile)), keyFile_(std::move(keyFile))
{
    const auto listener = kvtest::LoopbackListener::open(4, "ScriptedServer");
    listenFd_ = listener.fd;
    port_ = listener.port;
    // Started last, since run() uses the socket and the script. The port is already listening, so
    // a client may connect as soon as the constructor returns.
    thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer()
{
    // The thread polls listenFd_, so it is stopped and joined before the descriptor is closed.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

std::string ScriptedServer::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void ScriptedServer::run()
{
    pollfd lp{listenFd_, POLLIN, 0};
    while (!stop_.load()) {
        // The short timeout lets the loop notice stop_ when no client ever connects.
        if (::poll(&lp, 1, 20) > 0) break;
    }
    if (stop_.load()) return;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) return;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    std::size_t consumed = 0;  // bytes of received_ already matched

    auto sendText = [&](const std::string& text) {
        if (text.empty()) return;
        if (ssl != nullptr) {
            SSL_write(ssl, text.data(), static_cast<int>(text.size()));
        } else {
            (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        }
    };
    // Reads until `expect` shows up after `consumed`; false on stop or close.
    auto readUntil = [&](const std::string& expect, std::string* matched) {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                const auto pos = received_.find(expect, consumed);
                if (pos != std::string::npos) {
                    // The match is extended to the next '>' so that attributes after the expected
                    // text are included. With "<iq" expected and "<iq id='7'/>" received, '>' is
                    // at 11, so all 12 characters are matched and consumed becomes 12. If no '>'
                    // has arrived yet, everything received so far is taken.
                    const auto end = received_.find('>', pos + expect.size());
                    *matched = received_.substr(consumed, (end == std::string::npos ? received_.size() : end + 1) - consumed);
                    consumed = end == std::string::npos ? received_.size() : end + 1;
                    return true;
                }
            }
            if (stop_.load()) return false;
            // Bytes already decrypted inside the SSL object do not make the socket readable, so
            // polling then could wait for data that is already here.
            if (ssl == nullptr || SSL_pending(ssl) == 0) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
            }
            char buffer[4096];
            const int n = ssl != nullptr ? SSL_read(ssl, buffer, sizeof buffer)
                                         : static_cast<int>(::recv(fd, buffer, sizeof buffer, 0));
            if (n <= 0) return false;
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buffer, static_cast<std::size_t>(n));
        }
    };

    bool ok = true;
    bool closeNow = false;
    for (const Step& step : steps_) {
        std::string matched;
        if (!step.expect.empty() && !readUntil(step.expect, &matched)) {
            ok = false;
            break;
        }
        std::string reply = step.reply;
        const auto idPos = matched.find("id='");
        // For "<iq id='7'/>" idPos is 4, the value starts at 8 and its closing quote is at 9,
        // giving "7". A step that expects nothing has no match, so its "{id}" becomes empty.
        const std::string id =
            idPos == std::string::npos ? "" : matched.substr(idPos + 4, matched.find('\'', idPos + 4) - idPos - 4);
        for (std::size_t p; (p = reply.find("{id}")) != std::string::npos;) reply.replace(p, 4, id);
        sendText(reply);
        if (step.startTls) {
            // The reply above still went out in plain text; once ssl is set, sendText and
            // readUntil both switch to TLS.
            ctx = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_chain_file(ctx, certFile_.c_str());
            SSL_CTX_use_PrivateKey_file(ctx, keyFile_.c_str(), SSL_FILETYPE_PEM);
            ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                ok = false;
                break;
            }
        }
        if (step.close) {
            // A scripted drop counts as success: ok stays true, and any later steps are skipped.
            closeNow = true;
            break;
        }
    }
    // Set before the holding loop, so a test can see finished() while the connection is still
    // open.
    finished_.store(ok);
    if (ok && !closeNow) {
        // Hold the connection open until the test ends, reading whatever comes.
        std::string ignored;
        // The control character cannot occur in well-formed XML, so this only keeps appending to
        // received_ until stop or until the peer closes.
        while (!stop_.load() && readUntil("\x01never", &ignored)) {
        }
    }
    if (ssl != nullptr) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    if (ctx != nullptr) SSL_CTX_free(ctx);
    ::close(fd);
}

}  // namespace enginetest
