/*
 * Derives both id parts from the JID on each call and keeps the login name and password hash in
 * the login info's user record, so replacing that info replaces both. Those accessors go through
 * info(), so even reading a login name can create the empty login info.
 */
#include "MgtService/MGTUser.h"

#include "KMOObject/KMOMgtPub.h"

std::shared_ptr<MGTUser> MGTUser::objectWithJIDloginNamepassword(const std::optional<std::string>&,
                                                                 const std::optional<std::string>&,
                                                                 const std::optional<std::string>&)
{
    return nullptr;
}

const std::shared_ptr<KMOMgtPubLoginInfo>& MGTUser::info()
{
    // After setInfo(nullptr) the next call builds a fresh object, so callers here can dereference
    // the result unchecked.
    if (!info_) info_ = std::make_shared<KMOMgtPubLoginInfo>();
    return info_;
}

const std::string& MGTUser::client()
{
    if (!client_) client_ = "mip";
    return *client_;
}

std::optional<std::string> MGTUser::UID() const
{
    if (!JID_) return std::nullopt;
    // With "7@a@b" this finds index 1, giving "7" here and "a@b" in CID(); "@a" gives an empty
    // string, not none.
    const std::size_t at = JID_->find('@');
    if (at == std::string::npos) return std::nullopt;
    return JID_->substr(0, at);
}

std::optional<std::string> MGTUser::CID() const
{
    if (!JID_) return std::nullopt;
    const std::size_t at = JID_->find('@');
    if (at == std::string::npos) return std::nullopt;
    // For "7@", at + 1 equals the length, which substr accepts, returning an empty string.
    return JID_->substr(at + 1);
}

std::optional<std::string> MGTUser::loginName()
{
    const auto& record = info()->user();
    return record ? record->loginName() : std::nullopt;
}

void MGTUser::setLoginName(std::optional<std::string> name)
{
    if (!info()->user()) {
        if (!name) return;
        info()->setuser(std::make_shared<KMOMgtPubUser>());
    }
    info()->user()->setloginName(std::move(name));
}

std::optional<std::string> MGTUser::passwdHash()
{
    const auto& record = info()->user();
    return record ? record->password() : std::nullopt;
}

void MGTUser::setPasswdHash(std::optional<std::string> hash)
{
    if (!info()->user()) info()->setuser(std::make_shared<KMOMgtPubUser>());
    info()->user()->setpassword(std::move(hash));
}
