#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CEIMLoginInfo;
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

    // PEM file of further trusted CAs for STARTTLS (from the configuration; tests: a test CA).
    static void setTrustedCAFile(const std::string& path);
};
