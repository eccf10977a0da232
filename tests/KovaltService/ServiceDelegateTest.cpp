/*
 * Checks that the delegate interfaces can be implemented in part. A class that overrides nothing
 * still answers each question asked here with false or nullopt, and one that overrides two
 * callbacks lets a third pass without effect.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMBrtMsg.h"
#include "KovaltService/KovaltServiceDelegate.h"
#include "KovaltService/KovaltServiceFileTransferDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"

namespace {

// Implements nothing: every answer is the default one.
class SilentStoreDelegate : public CoreDataDelegate {};

// An application delegate that listens to a few callbacks only.
class ListeningAppDelegate : public KovaltServiceDelegate {
public:
    void didLogout() override { heard.push_back("didLogout"); }
    // Only the kind is recorded and the object is never touched, so the test can pass a null one.
    void didReceiveOrgChangeMessageobject(int kind, const std::shared_ptr<CEIMObject>&) override
    {
        heard.push_back("orgChange " + std::to_string(kind));
    }
    std::vector<std::string> heard;
};

}  // namespace

TEST(ServiceDelegates, AQuestionNobodyAnswersIsNoOrNil)
{
    SilentStoreDelegate delegate;
    CoreData store;
    EXPECT_FALSE(delegate.coreDataisCurrentSUCView(store, "bob@company1"));
    EXPECT_FALSE(delegate.coreDataisCurrentMUCView(store, "room1"));
    EXPECT_FALSE(delegate.coreDataisCurrentGroupView(store, "g1"));
    EXPECT_FALSE(delegate.coreDataisCurrentExtmsgView(store, std::make_shared<CEIMBrtMsg>()));
    EXPECT_EQ(delegate.coreDatatranslateString(store, "key"), std::nullopt);
}

TEST(ServiceDelegates, OnlyTheCallbacksADelegateImplementsDoAnything)
{
    ListeningAppDelegate app;
    // Calling through the base reference uses virtual dispatch, the way a caller that knows only
    // the interface reaches a delegate.
    KovaltServiceDelegate& asInterface = app;
    asInterface.didUpdateContactsOnlineStatus();
    asInterface.didReceiveOrgChangeMessageobject(3, nullptr);
    asInterface.didLogout();
    // Comparing the whole vector checks the order too, and shows that the first call left no
    // trace.
    EXPECT_EQ(app.heard, (std::vector<std::string>{"orgChange 3", "didLogout"}));
}
