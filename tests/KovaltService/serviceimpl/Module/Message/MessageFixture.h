#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KovaltService/serviceimpl/Module/Message/Message.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/WapChannel/Channel.h"
#include "KovaltService/serviceimpl/Module/WapChannel/KSWapChannelMessageBox.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/KovaltService/serviceimpl/Module/IM/IMFixture.h"

namespace messagetest {

// Records the unread-count notifications of the web-app channels, each as "channel count".
class UnreadCountRecorder {
public:
    UnreadCountRecorder()
    {
        ns::NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const ns::Notification& n) {
                auto info = std::dynamic_pointer_cast<KSWapChannelUnreadCountInfo>(n.object);
                std::lock_guard lock(mutex_);
                posts_.push_back(info ? info->channelID() + " " + std::to_string(info->msgCount()) : "?");
            },
            kKSWapChannelUnreadCountChangedNotification);
    }
    ~UnreadCountRecorder() { ns::NotificationCenter::defaultCenter().removeObserver(this); }
    UnreadCountRecorder(const UnreadCountRecorder&) = delete;
    UnreadCountRecorder& operator=(const UnreadCountRecorder&) = delete;

    std::vector<std::string> posts() const
    {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        posts_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> posts_;
};

// The message module and the channel module (with a fresh box) over the logged-in net center
// and the stand-ins of the IM fixture.
class MessageTest : public imtest::IMTest {
protected:
    void SetUp() override
    {
        IMTest::SetUp();
        if (HasFatalFailure()) return;
        channel_ = Channel::sharedChannel();
        channel_->reset();
        // A data store started earlier in the process may still be the module's delegate.
        channel_->setDelegate(nullptr);
        message_ = Message::sharedMessage();
        message_->initObservers();
    }
    void TearDown() override
    {
        if (message_) message_->removeObservers();
        if (channel_) {
            channel_->setDelegate(nullptr);
            channel_->reset();
        }
        IMTest::TearDown();
    }

    // The store deletes the server was asked for after stanza index `from`, each as "kind mid"
    // (kind: the store category), up to a sentinel delete sent now, which every earlier
    // request precedes.
    std::vector<std::string> deletesSince(std::size_t from)
    {
        const std::string sentinel = "sentinel-" + std::to_string(++sentinels_);
        auto cmd = std::make_shared<NetCmd_DeleteMessage>();
        cmd->setmsgType(1);
        cmd->setmid(sentinel);
        EXPECT_GE(center_->excuteCmd(cmd), 0);
        std::vector<std::string> out;
        EXPECT_FALSE(stanzasWith("<mid>" + sentinel + "</mid>", from).empty()) << "the sentinel delete was not read";
        const auto all = server_->stanzas();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (!all[i].contains("<action type='receive'/>")) continue;
            const std::string mid = all[i].childText("mid");
            if (mid == sentinel) break;
            out.push_back(all[i].childText("category") + " " + mid);
        }
        return out;
    }

    // From now on the server answers every element containing `marker` with `answer` ("{id}"
    // replaced by the element's id; "" answers nothing).
    void answerEvery(const std::string& marker, const std::string& answer)
    {
        server_->setScript([marker, answer](const kvtest::ImStanza& s) {
            kvtest::ImServer::Reply reply;
            if (s.contains(marker)) {
                reply.action = kvtest::ImServer::Reply::Action::Answer;
                reply.text = chattest::withId(answer, s.attribute("id"));
            }
            return reply;
        });
    }

    std::shared_ptr<Channel> channel_;
    std::shared_ptr<Message> message_;
    int sentinels_ = 0;
};

}  // namespace messagetest
