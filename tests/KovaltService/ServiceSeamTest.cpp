/*
 * Checks how tests replace the service's shared objects and factories. ScopedSeam swaps the shared
 * instance and ScopedFactory the creating function, each until its scope ends, after which the
 * earlier one answers again. Scopes therefore have to nest, with the inner one ending first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Mgt/MGT_CProcess.h"
#include "tests/support/fakes/FakeCoreData.h"
#include "tests/support/fakes/FakeNeighbours.h"

TEST(ServiceSeam, TheFirstUseMakesOneSharedInstanceWhateverTheThreads)
{
    // Sized up front, so each thread writes its own element and the vector never reallocates; no
    // lock is needed.
    std::vector<std::shared_ptr<CoreData>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = CoreData::sharedCoreData(); });
    }
    for (auto& t : threads) t.join();
    // The set compares pointers, so eight equal ones collapse to a single entry.
    EXPECT_EQ(std::set<std::shared_ptr<CoreData>>(seen.begin(), seen.end()).size(), 1u);
}

TEST(ServiceSeam, AStandInServesForItsScopeAndThePreviousInstanceReturns)
{
    const auto before = CoreData::sharedCoreData();
    // The shared store without an account knows nobody.
    EXPECT_EQ(before->contactnamecreateNewIfNotExist("a@c", std::nullopt, false), nullptr);
    {
        auto fake = std::make_shared<kvfake::FakeCoreData>();
        ScopedSeam<CoreData> scope(fake);
        EXPECT_EQ(CoreData::sharedCoreData(), fake);
        CoreData::sharedCoreData()->stopStep();
        EXPECT_EQ(fake->callNames(), std::vector<std::string>{"stopStep"});
        {
            auto inner = std::make_shared<kvfake::FakeCoreData>();
            ScopedSeam<CoreData> nested(inner);
            EXPECT_EQ(CoreData::sharedCoreData(), inner);
        }
        EXPECT_EQ(CoreData::sharedCoreData(), fake);
    }
    EXPECT_EQ(CoreData::sharedCoreData(), before);
}

TEST(ServiceSeam, CreatedNeighboursComeFromTheInstalledFactory)
{
    EXPECT_EQ(MGT_CProcess::create()->MGT_QueryApplicationVersionInfo("login"), -1);  // provisional: refused
    auto fake = std::make_shared<kvfake::FakeMGT_CProcess>();
    fake->setAnswer("MGT_QueryApplicationVersionInfo", 0);
    {
        // The factory returns the same object each time, so its recorded calls can still be read
        // after the scope has ended.
        ScopedFactory<MGT_CProcess> scope([fake] { return fake; });
        EXPECT_EQ(MGT_CProcess::create()->MGT_QueryApplicationVersionInfo("login"), 0);
    }
    // The first query ran before the factory was installed, so only the second one is recorded.
    ASSERT_EQ(fake->calls().size(), 1u);
    EXPECT_EQ(fake->calls()[0].args, std::vector<std::string>{"login"});
    EXPECT_NE(MGT_CProcess::create(), fake);
}

TEST(ServiceSeam, TheDatabaseStandInServesRealEncryptedFilesThroughTheSharedFront)
{
    auto fake = std::make_shared<kvfake::FakeDatabase>();
    ASSERT_TRUE(fake->isOpen());
    ScopedSeam<Database> scope(fake);
    EXPECT_EQ(&Database::sharedDatabase()->database(), &fake->database());
    Database::sharedDatabase()->reset();
    EXPECT_EQ(fake->callNames(), std::vector<std::string>{"reset"});
}
