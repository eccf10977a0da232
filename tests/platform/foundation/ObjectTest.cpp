/*
 * Exercises the object base class through a small family of record classes whose fields are
 * declared in macro lists. The cases cover defaults, copying by field mode, access by key,
 * observation of single fields and of key paths, the per-object lock and associated values.
 * Observation tests collect changes through a handler and end by cancelling the token, often
 * checking hasObservers() to see that nothing stays registered. The threaded cases join their
 * threads before reading the totals.
 */
#include "platform/foundation/Object.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/ClassRegistry.h"

namespace {

// The leaf record in the copy and key path tests. Both fields are marked Observed, which the paths
// ending in PhotoName and Width depend on.
class Photo : public ns::Object {
// One list serves both NS_FIELDS in the class and NS_FIELDS_IMPL below, so a field's type, name,
// default and flags are written in one place.
#define Photo_FIELDS(F)                                                                        \
    F(std::string, PhotoName, {}, ns::Copy | ns::Observed)                                                    \
    F(int, Width, 0, ns::Copy | ns::Observed)
    NS_FIELDS(Photo, ns::Object, Photo_FIELDS)
};

// Contact holds only a weak pointer to Owner, so a declaration is enough here.
class Owner;

// Mixes the copy modes in one record, so that a single copy shows how they differ. Company is
// weak, so a contact does not keep its owner alive.
class Contact : public ns::Object {
    using OwnerRef = std::weak_ptr<Owner>;
    using Photos = std::vector<std::shared_ptr<Photo>>;
// SenderPhoto's default creates a Photo, so a new Contact starts with a sub-record, while
// SharedPhoto starts null.
#define Contact_FIELDS(F)                                                                      \
    F(std::string, Name, "nobody", ns::Copy | ns::Observed)                                                   \
    F(int, Status, 0, ns::Copy | ns::Observed)                                                            \
    F(double, Score, 1.5, ns::Copy) /* not observed */                                                            \
    F(std::optional<std::string>, Note, {}, ns::Copy)                                          \
    F(std::shared_ptr<Photo>, SenderPhoto, std::make_shared<Photo>(), ns::Copy | ns::Observed)                \
    F(std::shared_ptr<Photo>, SharedPhoto, {}, ns::Share)                                      \
    F(Photos, Album, {}, ns::ListCopy)                                                         \
    F(OwnerRef, Company, {}, ns::Share)
    NS_FIELDS(Contact, ns::Object, Contact_FIELDS)
};

class Owner : public ns::Object {
#define Owner_FIELDS(F) F(std::string, Title, {}, ns::Copy)
    NS_FIELDS(Owner, ns::Object, Owner_FIELDS)
};

// A subclass adds its own fields; a copy must be of the subclass and carry both levels.
class LocalContact : public Contact {
#define LocalContact_FIELDS(F) F(int, Extension, 7, ns::Copy)
    NS_FIELDS(LocalContact, Contact, LocalContact_FIELDS)
};

// Shares its contact, so a test can change that contact directly and still be heard through a path
// that passes through the message.
class Message : public ns::Object {
#define Message_FIELDS(F) F(std::shared_ptr<Contact>, SenderContact, {}, ns::Share | ns::Observed)
    NS_FIELDS(Message, ns::Object, Message_FIELDS)
};

// Root of the longest observed path: userInfo, then SenderContact, then SenderPhoto, then
// PhotoName.
class Envelope : public ns::Object {
#define Envelope_FIELDS(F) F(std::shared_ptr<Message>, userInfo, {}, ns::Share | ns::Observed)
    NS_FIELDS(Envelope, ns::Object, Envelope_FIELDS)
};

// Each class needs its line here, with the same list that its NS_FIELDS uses.
NS_FIELDS_IMPL(Photo, Photo_FIELDS)
NS_FIELDS_IMPL(Contact, Contact_FIELDS)
NS_FIELDS_IMPL(Owner, Owner_FIELDS)
NS_FIELDS_IMPL(LocalContact, LocalContact_FIELDS)
NS_FIELDS_IMPL(Message, Message_FIELDS)
NS_FIELDS_IMPL(Envelope, Envelope_FIELDS)

// ---- fields and copying --------------------------------------------------------------------

TEST(ObjectFields, DefaultsComeFromTheDeclaration)
{
    Contact c;
    EXPECT_EQ(c.Name(), "nobody");
    EXPECT_EQ(c.Score(), 1.5);
    EXPECT_FALSE(c.Note().has_value());
    ASSERT_NE(c.SenderPhoto(), nullptr);
    EXPECT_STREQ(c.className(), "Contact");
}

TEST(ObjectFields, CopyIsOfTheMostDerivedClassWithEveryLevel)
{
    auto src = std::make_shared<LocalContact>();
    src->setName("Li Lei");
    src->setExtension(42);
    // The dynamic cast is the real check: it would give null if copy() had built a plain Contact.
    auto copy = std::dynamic_pointer_cast<LocalContact>(src->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, src);
    EXPECT_EQ(copy->Name(), "Li Lei");
    EXPECT_EQ(copy->Extension(), 42);
}

TEST(ObjectFields, CopyModesDecideSharingAndDeepCopies)
{
    auto owner = std::make_shared<Owner>();
    auto src = std::make_shared<Contact>();
    src->SenderPhoto()->setPhotoName("a.png");
    src->setSharedPhoto(std::make_shared<Photo>());
    src->setAlbum({std::make_shared<Photo>(), std::make_shared<Photo>()});
    src->setCompany(owner);
    src->setNote("hello");

    auto copy = std::static_pointer_cast<Contact>(src->copy());
    // Copy: a new object with the same content.
    ASSERT_NE(copy->SenderPhoto(), src->SenderPhoto());
    EXPECT_EQ(copy->SenderPhoto()->PhotoName(), "a.png");
    // Share: the same object.
    EXPECT_EQ(copy->SharedPhoto(), src->SharedPhoto());
    // ListCopy: same length, each element copied.
    ASSERT_EQ(copy->Album().size(), 2u);
    EXPECT_NE(copy->Album()[0], src->Album()[0]);
    // Back-references stay shared.
    EXPECT_EQ(copy->Company().lock(), owner);
    EXPECT_EQ(copy->Note(), "hello");
}

TEST(ObjectFields, NullObjectInSourceLeavesTheCopysDefault)
{
    auto src = std::make_shared<Contact>();
    // A null object in the source is not written over the copy's default, so source and copy
    // differ in this field afterwards.
    src->setSenderPhoto(nullptr);
    auto copy = std::static_pointer_cast<Contact>(src->copy());
    EXPECT_NE(copy->SenderPhoto(), nullptr) << "the copy keeps the sub-record its initialiser made";
}

TEST(ObjectFields, KeyValueCodingReadsAndWritesEveryLevel)
{
    auto c = std::make_shared<LocalContact>();
    c->setStatus(10);
    EXPECT_EQ(c->valueForKey("Status").intValue(), 10);
    // Extension comes from the subclass's own list and still has its default of 7, while Status
    // above comes from the base class.
    EXPECT_EQ(c->valueForKey("Extension").intValue(), 7);
    EXPECT_TRUE(c->valueForKey("NoSuchKey").isNull());

    EXPECT_TRUE(c->setValueForKey("Name", "Han Meimei"));
    EXPECT_EQ(c->Name(), "Han Meimei");
    // A string is converted to the field's type, so "31" is stored as the integer 31. An array has
    // no such conversion, and the write below reports false.
    EXPECT_TRUE(c->setValueForKey("Status", "31"));
    EXPECT_EQ(c->Status(), 31);
    EXPECT_FALSE(c->setValueForKey("Status", ns::Array{}));
    EXPECT_FALSE(c->setValueForKey("NoSuchKey", 1));
    EXPECT_EQ(c->valueForKeyPath("SenderPhoto.Width").intValue(), 0);

    std::vector<std::string> names;
    c->enumerateFields([&](const ns::FieldInfo& f) { names.emplace_back(f.name); });
    ASSERT_FALSE(names.empty());
    // Base class fields are listed before those of the subclass, each level in declaration order.
    EXPECT_EQ(names.front(), "Name");
    EXPECT_EQ(names.back(), "Extension");
}

TEST(ObjectFields, ClassRegistryCreatesByName)
{
    ns::ClassRegistry::shared().registerClass<LocalContact>("LocalContact");
    auto obj = ns::ClassRegistry::shared().create("LocalContact");
    ASSERT_NE(obj, nullptr);
    EXPECT_STREQ(obj->className(), "LocalContact");
    EXPECT_EQ(ns::ClassRegistry::shared().create("Unknown"), nullptr);
}

// ---- observation ---------------------------------------------------------------------------

TEST(ObjectObservation, OptionsGiveOldNewAndInitialValues)
{
    auto c = std::make_shared<Contact>();
    c->setStatus(1);
    std::vector<ns::Change> seen;
    // ObserveInitial delivers the current value, 1, without any write. The write of 10 then gives
    // the second entry, with 1 as its old value.
    auto token = c->addObserver("Status", ns::ObserveNew | ns::ObserveOld | ns::ObserveInitial,
                                [&](const ns::Change& ch) { seen.push_back(ch); });
    c->setStatus(10);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].initial);
    EXPECT_EQ(seen[0].newValue.intValue(), 1);
    EXPECT_EQ(seen[1].oldValue.intValue(), 1);
    EXPECT_EQ(seen[1].newValue.intValue(), 10);
    EXPECT_EQ(seen[1].object, c.get());

    // Fields not marked Observed stay plain writes.
    auto scoreToken = c->addObserver("Score", ns::ObserveNew, [&](const ns::Change& ch) { seen.push_back(ch); });
    c->setScore(9);
    EXPECT_EQ(seen.size(), 2u);
    scoreToken->cancel();

    c->removeObserver(token);
    c->setStatus(20);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_FALSE(c->hasObservers());
}

TEST(ObjectObservation, WritesByKeyAreObservedToo)
{
    auto c = std::make_shared<Contact>();
    // Counted separately, because an expectation inside a handler that never runs would pass
    // unnoticed.
    int calls = 0;
    auto token = c->addObserver("Name", ns::ObserveNew, [&](const ns::Change& ch) {
        ++calls;
        EXPECT_EQ(ch.newValue.string(), "x");
    });
    ASSERT_TRUE(c->setValueForKey("Name", "x"));
    EXPECT_EQ(calls, 1);
    token->cancel();
}

TEST(ObjectObservation, KeyPathRebindsWhenAnIntermediateIsReplaced)
{
    auto env = std::make_shared<Envelope>();
    auto first = std::make_shared<Message>();
    auto alice = std::make_shared<Contact>();
    alice->SenderPhoto()->setPhotoName("alice.png");
    first->setSenderContact(alice);
    env->setuserInfo(first);

    std::vector<std::string> seen;
    // Without ObserveInitial, nothing is recorded until the leaf or a part of the path changes.
    auto token = env->addObserver("userInfo.SenderContact.SenderPhoto.PhotoName", ns::ObserveNew,
                                  [&](const ns::Change& ch) { seen.push_back(ch.newValue.string()); });

    alice->SenderPhoto()->setPhotoName("alice2.png");  // leaf change
    ASSERT_EQ(seen, std::vector<std::string>{"alice2.png"});

    // Replace the middle of the path: the observer hears the new leaf, and then follows it.
    auto bob = std::make_shared<Contact>();
    bob->SenderPhoto()->setPhotoName("bob.png");
    auto second = std::make_shared<Message>();
    second->setSenderContact(bob);
    // No PhotoName is written here. Replacing the message changes what the path leads to, and that
    // alone counts as a change of the leaf.
    env->setuserInfo(second);
    ASSERT_EQ(seen.back(), "bob.png");

    alice->SenderPhoto()->setPhotoName("ignored.png");  // no longer on the path
    EXPECT_EQ(seen.back(), "bob.png");
    // The old branch must be released as well as ignored, or replaced objects would gather
    // observers.
    EXPECT_FALSE(alice->SenderPhoto()->hasObservers());
    bob->SenderPhoto()->setPhotoName("bob2.png");
    EXPECT_EQ(seen.back(), "bob2.png");

    // A broken path reads null and mends when an object appears again.
    second->setSenderContact(nullptr);
    // The null arrives as a value whose string() is empty.
    EXPECT_TRUE(seen.back().empty());
    second->setSenderContact(alice);
    // This name was written while alice was off the path, so the mended path reads the leaf afresh
    // and does not repeat an earlier value.
    EXPECT_EQ(seen.back(), "ignored.png");

    // Cancelling detaches from every object on the path; the leaf and the root are checked.
    token->cancel();
    EXPECT_FALSE(alice->SenderPhoto()->hasObservers());
    EXPECT_FALSE(env->hasObservers());
}

TEST(ObjectObservation, RemovalDuringDeliveryStopsLaterCalls)
{
    auto c = std::make_shared<Contact>();
    // Declared ahead of the first observer because that handler captures it by reference. It is
    // filled before the write that triggers the handler.
    ns::ObservationToken second;
    int firstCalls = 0, secondCalls = 0;
    auto first = c->addObserver("Status", ns::ObserveNew, [&](const ns::Change&) {
        ++firstCalls;
        second->cancel();  // removes the other observer before its turn
    });
    second = c->addObserver("Status", ns::ObserveNew, [&](const ns::Change&) { ++secondCalls; });
    c->setStatus(3);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    first->cancel();
}

TEST(ObjectObservation, ObservedObjectMayDieBeforeTheToken)
{
    ns::ObservationToken token;
    {
        // The contact goes at the end of this block with the observation still registered, leaving
        // the token as the survivor.
        auto c = std::make_shared<Contact>();
        token = c->addObserver("SenderPhoto.Width", ns::ObserveNew, [](const ns::Change&) {});
    }
    token->cancel();  // must not touch the dead objects
    SUCCEED();
}

TEST(ObjectObservation, ChangesFromManyThreadsReachEveryObserverOnTheChangingThread)
{
    auto c = std::make_shared<Contact>();
    std::atomic<int> calls{0};
    std::atomic<bool> wrongThread{false};
    std::vector<ns::ObservationToken> tokens;
    for (int i = 0; i < 4; ++i)
        tokens.push_back(c->addObserver("Status", ns::ObserveNew, [&](const ns::Change&) { ++calls; }));

    auto photo = c->SenderPhoto();
    // Each thread has its own copy, and the handler reads that of the thread it runs on. In a
    // thread that never set it, the default id equals no running thread's id, so delivery from
    // elsewhere is noticed.
    thread_local std::thread::id changer;
    auto watch = photo->addObserver("Width", ns::ObserveNew, [&](const ns::Change&) {
        if (changer != std::this_thread::get_id()) wrongThread = true;
    });

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            changer = std::this_thread::get_id();
            for (int i = 0; i < 500; ++i) {
                // Threads write separate ranges, 0 to 499, 1000 to 1499 and so on, so no two of
                // these writes store the same number.
                c->setStatus(t * 1000 + i);
                photo->setWidth(i);
                // Observers come and go while others change values.
                auto extra = c->addObserver("SenderPhoto.Width", ns::ObserveNew, [](const ns::Change&) {});
                extra->cancel();
            }
        });
    }
    for (auto& th : threads) th.join();
    // Four observers times four threads times 500 writes is 8000 calls, so no change may be merged
    // or dropped.
    EXPECT_EQ(calls.load(), 4 * 4 * 500);
    EXPECT_FALSE(wrongThread.load());
    for (auto& t : tokens) t->cancel();
    watch->cancel();
    // Also covers the 2000 short-lived path observers, which started at this object.
    EXPECT_FALSE(c->hasObservers());
}

TEST(ObjectLock, SynchronizedIsRecursiveAndExclusive)
{
    auto c = std::make_shared<Contact>();
    // A plain int on purpose: only the lock protects it, so a lost update would leave the total
    // below 4000. The nested call would block its own thread if the lock were not recursive.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                ns::synchronized(*c, [&] { ns::synchronized(*c, [&] { ++counter; }); });
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 4000);
}

// Releasing an inner hold keeps the lock with its holder: the thread still knows it holds it
// (what the lock checks rely on), takes it again at once, and other threads stay out until the
// outermost release.
TEST(ObjectLock, AnInnerReleaseKeepsTheHolder)
{
    ns::ObjectLock lock;
    // Asks from a fresh thread whether it holds the lock and whether it can take it. It uses
    // try_lock so that it cannot block, and gives back what it took on the same thread, leaving
    // the lock as it was.
    const auto otherThread = [&lock] {
        struct Seen {
            bool holds;
            bool took;
        } seen{};
        std::thread([&] {
            seen.holds = lock.isHeldByCurrentThread();
            seen.took = lock.try_lock();
            if (seen.took) lock.unlock();
        }).join();
        return std::pair(seen.holds, seen.took);
    };

    // The hold count goes 1, 2, 1 before the first checks, then 2 and 1 around try_lock, and
    // reaches 0 only with the last unlock.
    lock.lock();
    lock.lock();
    lock.unlock();
    EXPECT_TRUE(lock.isHeldByCurrentThread());
    EXPECT_EQ(otherThread(), std::pair(false, false));
    ASSERT_TRUE(lock.try_lock());  // taken again as the holder, not waited for
    lock.unlock();
    EXPECT_TRUE(lock.isHeldByCurrentThread());

    lock.unlock();
    EXPECT_FALSE(lock.isHeldByCurrentThread());
    EXPECT_EQ(otherThread(), std::pair(false, true));
}

TEST(ObjectAssociatedValues, StoreAndClear)
{
    auto c = std::make_shared<Contact>();
    EXPECT_TRUE(c->associatedValue("k").isNull());
    c->setAssociatedValue("k", 5);
    EXPECT_EQ(c->associatedValue("k").intValue(), 5);
    // Storing null clears the key, so it reads like one that was never set.
    c->setAssociatedValue("k", nullptr);
    EXPECT_TRUE(c->associatedValue("k").isNull());
}

// An object kept as another's associated value that, as it goes, stops observing its keeper
// (a view kept by the model object it shows).
class KeeperWatcher : public ns::Object {
public:
    explicit KeeperWatcher(std::shared_ptr<Contact> keeper) : keeper_(std::move(keeper))
    {
        token_ = keeper_->addObserver("Name", ns::ObserveNew, [](const ns::Change&) {});
    }
    // Calls back into the keeper, and does so while the keeper is still busy replacing the value.
    ~KeeperWatcher() override { keeper_->removeObserver(token_); }

private:
    // A strong reference. The keeper holds this object as its associated value, so the two keep
    // each other alive until that value is replaced or cleared.
    std::shared_ptr<Contact> keeper_;
    ns::ObservationToken token_;
};

// Replacing or clearing such a value ends it without the keeper's lock held (else it would
// wait for itself).
TEST(ObjectAssociatedValues, AValueThatReachesItsKeeperAsItGoes)
{
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear);
        auto keeper = std::make_shared<Contact>();
        // The temporary pointer is gone after this line, which leaves the keeper as the watcher's
        // only owner.
        keeper->setAssociatedValue("view", ns::Value(std::make_shared<KeeperWatcher>(keeper)));
        EXPECT_TRUE(keeper->hasObservers());
        // Drops the last reference, so the watcher's destructor runs before the next check. Both
        // ways out are tried: storing null and storing another value.
        keeper->setAssociatedValue("view", clear ? ns::Value() : ns::Value(1));
        EXPECT_FALSE(keeper->hasObservers());
    }
}

}  // namespace
