#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Object.h"

class XServer;
class XServerCertifier;

class XServerCertifierDelegate {
public:
    virtual ~XServerCertifierDelegate() = default;
    virtual void xserverCertifierDidFinished(XServerCertifier* /*certifier*/) {}
};

// The base of an authentication step that a facade can put in front of its delegate
// (XServer::attachCertifier). `start` and `cancel` do nothing here; `finish` tells the delegate.
// The server and the delegate are held weakly. Nothing in the system makes a concrete step.
class XServerCertifier : public ns::Object {
public:
    const char* className() const override { return "XServerCertifier"; }

    virtual void start() {}
    virtual void cancel() {}
    void finish();

    std::string loginName;
    std::string password;  // never logged

    std::shared_ptr<XServer> server() const;
    void setServer(std::weak_ptr<XServer> server);
    std::shared_ptr<XServerCertifierDelegate> delegate() const;
    void setDelegate(std::weak_ptr<XServerCertifierDelegate> delegate);

private:
    mutable std::mutex mutex_;
    std::weak_ptr<XServer> server_;
    std::weak_ptr<XServerCertifierDelegate> delegate_;
};

// The poll source of a facade: its server and a data source, both weak; no operations.
class XSPoll : public ns::Object {
public:
    const char* className() const override { return "XSPoll"; }
    std::weak_ptr<XServer> server;
    std::weak_ptr<ns::Object> delegate;
};
