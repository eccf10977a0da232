#pragma once

#include <memory>
#include <optional>
#include <string>

#include "NetDriver/HttpRequest.h"
#include "platform/foundation/Object.h"

class KMOBase;
class MGTUser;

// One queued management request: the action path, the JSON body, its own headers, the user
// whose address and token it goes out with (read when it is sent, so a request sent again
// carries the token of that moment) and the reply handler. A plain record of the main thread.
class ServiceTask : public ns::Object {
public:
    ServiceTask(std::shared_ptr<MGTUser> user, std::optional<std::string> action, std::optional<std::string> body,
                HttpRequest::Headers head, std::shared_ptr<KMOBase> object, std::optional<std::string> cerData,
                HttpResponseBlock block);
    static std::shared_ptr<ServiceTask> objectWithUseractionbodyheadobjectcerDatausingBlock(
        std::shared_ptr<MGTUser> user, std::optional<std::string> action, std::optional<std::string> body,
        HttpRequest::Headers head, std::shared_ptr<KMOBase> object, std::optional<std::string> cerData,
        HttpResponseBlock block);
    const char* className() const override { return "ServiceTask"; }

    const std::optional<std::string>& action() const { return action_; }
    const std::optional<std::string>& body() const { return body_; }
    const HttpRequest::Headers& head() const { return head_; }
    const std::shared_ptr<KMOBase>& rt() const { return rt_; }
    const HttpResponseBlock& block() const { return block_; }
    const std::shared_ptr<MGTUser>& user() const { return user_; }
    const std::optional<std::string>& cerData() const { return cerData_; }

    // Token refusals: whether a refusal of this request may still renew the token (once per
    // request), and the refusing reply, kept while the renewal runs so that the caller can be
    // answered with it when the renewal fails.
    bool mayRenew() const { return mayRenew_; }
    void setMayRenew(bool value) { mayRenew_ = value; }
    const std::optional<ns::Value>& refusedReply() const { return refusedReply_; }
    void setRefusedReply(std::optional<ns::Value> reply) { refusedReply_ = std::move(reply); }

private:
    std::optional<std::string> action_;
    std::optional<std::string> body_;
    HttpRequest::Headers head_;
    std::shared_ptr<KMOBase> rt_;
    HttpResponseBlock block_;
    std::shared_ptr<MGTUser> user_;
    std::optional<std::string> cerData_;
    bool mayRenew_ = true;
    std::optional<ns::Value> refusedReply_;
};
