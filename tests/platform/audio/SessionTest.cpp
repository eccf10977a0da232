/*
 * Checks the audio session against a simulated backend: which calls it accepts before and after
 * initialization, how backend events reach listeners, and how the available devices decide
 * activation and recording permission. A test sets a backend first and then initializes the
 * session, since adding a listener or activating is refused until then. Route changes and
 * interruptions are queued when the backend reports them and run when the clock is drained.
 */
#include <gtest/gtest.h>

#include "platform/audio/NullBackend.h"
#include "platform/audio/Session.h"
#include "tests/support/audio/AudioTestSupport.h"

namespace {

class SessionTest : public ::testing::Test {
protected:
    kvtest::ManualAudioClock clock_;
    audio::Session& session_ = audio::Session::shared();
};

TEST_F(SessionTest, ListenersHearRouteChangesAndInterruptionsOnTheMainQueue)
{
    auto backend = std::make_shared<audio::NullBackend>();
    session_.setBackend(backend);
    std::vector<std::string> heard;
    // Only the address matters: it identifies the listeners, so that they can be removed together
    // later.
    int owner = 0;
    // Refused before initialization. Had the listener been kept all the same, "early" would turn
    // up in the list compared below.
    ASSERT_EQ(session_.addRouteChangeListener(&owner, [&](audio::RouteChangeReason) { heard.push_back("early"); }),
              audio::kNotInitialized);
    ASSERT_EQ(session_.initialize(&owner, [&](audio::InterruptionState s) {
        heard.push_back(s == audio::InterruptionState::Began ? "began" : "ended");
    }), audio::kOk);
    ASSERT_EQ(session_.addRouteChangeListener(&owner, [&](audio::RouteChangeReason r) {
        // The route name is read when the listener runs, so the first change is drained before the
        // route moves on to the speaker.
        heard.push_back("route " + std::to_string(static_cast<int>(r)) + " " + session_.currentRouteName());
    }), audio::kOk);

    backend->changeRoute("Headphone", audio::RouteChangeReason::NewDeviceAvailable);
    backend->beginInterruption();
    EXPECT_TRUE(heard.empty());   // not on the reporting call, on the main queue
    clock_.drain();
    backend->endInterruption();
    backend->changeRoute("Speaker", audio::RouteChangeReason::OldDeviceUnavailable);
    clock_.drain();
    EXPECT_EQ(heard, (std::vector<std::string>{"route 1 Headphone", "began", "ended", "route 2 Speaker"}));

    session_.removeListeners(&owner);
    backend->beginInterruption();
    clock_.drain();
    // Still the four events from before: the interruption after the removal is not heard.
    EXPECT_EQ(heard.size(), 4u);
}

TEST_F(SessionTest, ActivationNeedsADeviceAndThePermissionAnswersWhetherThereIsInput)
{
    struct Case { bool input, output; int activation; bool permission; };
    // The middle row separates the two answers: output alone is enough to activate the session,
    // but recording permission needs an input.
    const Case cases[] = {
        {true, true, audio::kOk, true},
        {false, true, audio::kOk, false},
        {false, false, audio::kNoDevice, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << c.output);
        // Each case needs a session that is not initialized, as the first activation below expects
        // to be refused.
        session_.reset();
        audio::NullBackend::Options options;
        options.hasInput = c.input;
        options.hasOutput = c.output;
        session_.setBackend(std::make_shared<audio::NullBackend>(options));
        EXPECT_EQ(session_.setActive(true), audio::kNotInitialized);
        ASSERT_EQ(session_.initialize(this, {}), audio::kOk);
        EXPECT_EQ(session_.setActive(true), c.activation);
        EXPECT_EQ(session_.isActive(), c.activation == audio::kOk);
        // Starts as the opposite of the expected answer, so a callback that never ran would fail
        // the check. Nothing is drained in between, so the answer must come during the call.
        bool granted = !c.permission;
        session_.requestRecordPermission([&](bool answer) { granted = answer; });
        EXPECT_EQ(granted, c.permission);
        EXPECT_EQ(session_.inputIsAvailable(), c.input);
    }
}

TEST_F(SessionTest, SettingsAreRecordedAndCheckedBeforeUse)
{
    session_.setBackend(std::make_shared<audio::NullBackend>());
    ASSERT_EQ(session_.initialize(this, {}), audio::kOk);
    EXPECT_EQ(session_.overrideOutputRoute(audio::RouteOverride::Speaker), audio::kOk);
    EXPECT_EQ(session_.outputRouteOverride(), audio::RouteOverride::Speaker);
    EXPECT_EQ(session_.setCategory(audio::Category::PlayAndRecord), audio::kOk);
    EXPECT_EQ(session_.category(), audio::Category::PlayAndRecord);
    // Zero is refused, while 5 milliseconds are accepted and read back unchanged.
    EXPECT_EQ(session_.setPreferredBufferDuration(0), audio::kBadParameter);
    EXPECT_EQ(session_.setPreferredBufferDuration(0.005), audio::kOk);
    EXPECT_DOUBLE_EQ(session_.preferredBufferDuration(), 0.005);
}

}  // namespace
