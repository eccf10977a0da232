/*
 * Checks that editSignature returns the engine's refusal code and still changes the contact, with
 * a fake database in place of the real one.
 */
#include <gtest/gtest.h>

#include <memory>

#include "EIMObject/CEIMContact.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMContactActions.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"
#include "tests/support/fakes/FakeNeighbours.h"

using ContactSignature = netcentertest::NetCenterTest;

// Not logged in, the engine refuses the publication; the contact keeps the new signature.
TEST_F(ContactSignature, EditingAnswersTheEnginesCode)
{
    auto db = std::make_shared<kvfake::FakeDatabase>();
    ScopedSeam<Database> dbScope(db);
    auto ann = std::make_shared<CEIMContact>();
    ann->setJID("ann@kv");
    EXPECT_EQ(editSignature(ann, "at lunch"), kEIMWrongState);
    EXPECT_EQ(ann->Signature(), "at lunch");
    // A null contact gives 0, not the refusal code, although the login state is the same as above.
    EXPECT_EQ(editSignature(nullptr, "x"), 0);
}
