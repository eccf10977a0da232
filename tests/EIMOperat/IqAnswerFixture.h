#pragma once

// A logged-in engine whose loopback server answers the next request iq with a text the test
// chooses, and helpers to send a request and hear its event.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "tests/support/ChatTestFixture.h"

namespace iqanswer {

using chattest::withId;

// The text of a request record that is a single text, "-" when there is none.
inline std::string inText(const std::shared_ptr<ns::Object>& in)
{
    auto s = std::dynamic_pointer_cast<EIM_StringRecord>(in);
    return s ? s->Text() : std::string("-");
}

// "event status error in=<request record>": how every description of an answer's event starts.
inline std::string eventLine(const enginetest::HeardEvent& e)
{
    return std::to_string(e.event) + " " + std::to_string(e.status) + " " + std::to_string(e.errorCode) +
           " in=" + inText(e.inParam);
}

// A request and the exact stanza it must send ("{id}" stands for the stanza's id).
struct SentCase {
    const char* name;
    std::function<int(CEIMProcess&)> call;
    std::string golden;
};

// A request, the server's answer to it ("{id}" as above), and the event `event` it must give
// as the test's description writes it, with `maxDelay` seconds as the pending delay.
struct AnswerCase {
    const char* name;
    std::int16_t event;
    std::function<int(CEIMProcess&)> call;
    std::string answer;
    std::string heard;
    int maxDelay = kMaxDelayPublic;
};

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
        CGlbParam::instance().setPUB_EVENT_MAXDELAY(maxDelay);
        answerNextIq(answer);
        return hear(event, request);
    }

    // Sends each case's request (it must be accepted) and checks the exact stanza it sent.
    void expectSent(std::span<const SentCase> cases)
    {
        for (const SentCase& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_EQ(c.call(process_), kEIMAccepted);
            EXPECT_TRUE(waitForSent(c.golden).has_value());
        }
    }

    // Asks each case's request with its answer and checks the event heard as `describe` writes
    // it; `beforeEach` (when given) runs before every case.
    void expectAnswers(std::span<const AnswerCase> cases,
                       const std::function<std::string(const enginetest::HeardEvent&)>& describe,
                       const std::function<void()>& beforeEach = {})
    {
        for (const AnswerCase& c : cases) {
            SCOPED_TRACE(c.name);
            if (beforeEach) beforeEach();
            const auto heard = ask(c.event, [&] { return c.call(process_); }, c.answer, c.maxDelay);
            EXPECT_EQ(describe(heard), c.heard);
        }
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
