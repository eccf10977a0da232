/*
 * Keeps an authentication step's server and delegate as weak references under one mutex, and tells
 * the delegate when the step ends.
 */
#include "XServer/XServerCertifier.h"

void XServerCertifier::finish()
{
    // The mutex is already released here, so the receiver may call this object's accessors without
    // deadlock.
    if (const auto receiver = delegate()) receiver->xserverCertifierDidFinished(this);
}

std::shared_ptr<XServer> XServerCertifier::server() const
{
    std::lock_guard lock(mutex_);
    // Null once the server is gone.
    return server_.lock();
}

void XServerCertifier::setServer(std::weak_ptr<XServer> server)
{
    std::lock_guard lock(mutex_);
    server_ = std::move(server);
}

std::shared_ptr<XServerCertifierDelegate> XServerCertifier::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void XServerCertifier::setDelegate(std::weak_ptr<XServerCertifierDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}
