#pragma once

// A logged-in engine whose loopback server answers the next request iq with a text the test
// chooses, and helpers to send a request and hear its event.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "tests/EIMOperat/ChatTestFixture.h"

namespace iqanswer {

// `text` with every "{id}" replaced by `id`.
inline std::string withId(std::string text, const std::string& id)
{
    for (std::size_t at = text.find("{id}"); at != std::string::npos; at = text.find("{id}", at + id.size())) {
        text.replace(at, 4, id);
    }
    return text;
}

// The text of a request record that is a single text, "-" when there is none.
inline std::string inText(const std::shared_ptr<ns::Object>& in)
{
    auto s = std::dynamic_pointer_cast<EIM_StringRecord>(in);
    return s ? s->Text() : std::string("-");
}

class IqAnswerTest : public chattest::LoggedInChatTest {
protected:
    void SetUp() override
    {
        LoggedInChatTest::SetUp();
        if (HasFatalFailure()) return;
        server_->setScript([this](const kvtest::ImStanza& s) {
            kvtest::ImServer::Reply reply;
            if (s.name != "iq" || s.contains("tavor:ping")) return reply;
            std::lock_guard<std::mutex> lock(mutex_);
            if (!answer_) return reply;
            reply.action = kvtest::ImServer::Reply::Action::Answer;
            reply.text = withId(*answer_, s.attribute("id"));
            answer_.reset();
            return reply;
        });
    }

    // The server answers the next request iq with `text` ("{id}" becomes the request's id).
    void answerNextIq(std::string text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(text);
    }

    // Sends one request (it must be accepted) that the server answers with `answer`, with
    // `maxDelay` seconds as the pending delay, and returns the event `event` heard (event 0 when
    // none came in time).
    enginetest::HeardEvent ask(std::int16_t event, const std::function<int()>& request, const std::string& answer,
                               int maxDelay = kMaxDelayPublic)
    {
        delegate_ = std::make_shared<enginetest::RecordingDelegate>();
        process_.setDelegate(delegate_);
        CGlbParam::instance().setPUB_EVENT_MAXDELAY(maxDelay);
        answerNextIq(answer);
        EXPECT_EQ(request(), kEIMAccepted);
        return delegate_->waitFor(event, chattest::kWait);
    }

    // Waits for the stanza the client sent that equals `golden` once "{id}" is replaced by its id.
    std::optional<kvtest::ImStanza> waitForSent(const std::string& golden)
    {
        return server_->waitForStanza([&](const kvtest::ImStanza& s) {
            return s.kind == kvtest::ImStanza::Kind::Stanza && withId(golden, s.attribute("id")) == s.text;
        });
    }

private:
    std::mutex mutex_;
    std::optional<std::string> answer_;
};

}  // namespace iqanswer
