#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMunCompany.h"
#include "KovaltService/ServiceStruct.h"

// The initial values that callers branch on.
TEST(ServiceRecords, StartWithTheValuesCallersBranchOn)
{
    const KSNetworkConfig network;
    EXPECT_EQ(network.pushStatus(), -1);  // not yet sent
    EXPECT_EQ(network.clientRes(), 0);
    EXPECT_TRUE(network.controlList().empty());
    EXPECT_FALSE(network.protocol().has_value());  // nil selects TCP
    EXPECT_FALSE(network.isReleaseVer());

    const UserConfig user;
    EXPECT_TRUE(user.mucNotifyEnabled());
    EXPECT_EQ(user.recordMode(), 1);
    EXPECT_TRUE(user.createGroupEnabled());
    EXPECT_FALSE(user.userDBVersion().has_value());  // no account data loaded

    const SystemConfig system;
    EXPECT_FALSE(system.soundEnabled());
    EXPECT_FALSE(system.vibrateEnabled());
    EXPECT_FALSE(system.sysLanguage().has_value());

    EXPECT_EQ(KSAppVersionInfo().verStatus(), KSAppVersionInfo::kCurrent);
    EXPECT_EQ(KSExistSessionInfo().sessionType(), 0u);
    EXPECT_EQ(KSUdefGroup().loadStatus(), 0);
    EXPECT_EQ(KSUnCorp().loadStatus(), 0);
}

namespace {

// A value of the field's type other than `current`: the opposite flag, another number or text,
// a list, or (for a field that is still nil) the first of a text, a date and a list that the
// field takes. Null when none does.
ns::Value otherValue(ns::Object& record, const ns::FieldInfo& field, const ns::Value& current)
{
    const std::string text = std::string("set-") + field.name;
    std::vector<ns::Value> candidates;
    switch (current.type()) {
    case ns::Value::Type::Bool: candidates = {ns::Value(!current.boolValue())}; break;
    case ns::Value::Type::Integer: candidates = {ns::Value(static_cast<long long>(current.intValue() + 7))}; break;
    case ns::Value::Type::String: candidates = {ns::Value(current.stringValue() + "-" + text)}; break;
    default:
        candidates = {ns::Value(text), ns::Value(ns::Date(1'700'000'000.5)),
                      ns::Value(ns::Array{ns::Value(text), ns::Value("second")})};
    }
    for (const ns::Value& candidate : candidates) {
        if (field.set(record, candidate) && !(field.get(record) == current)) return field.get(record);
    }
    return {};
}

}  // namespace

// Every field of every record, each set away from its initial value, comes through a copy.
TEST(ServiceRecords, CopyKeepsEveryDeclaredField)
{
    const std::pair<const char*, std::shared_ptr<ns::Object> (*)()> records[] = {
        {"KSNetworkConfig", KSNetworkConfig::create},       {"KSAppVersionInfo", KSAppVersionInfo::create},
        {"KSExistSessionInfo", KSExistSessionInfo::create}, {"KSServerMaintainInfo", KSServerMaintainInfo::create},
        {"KSUdefGroup", KSUdefGroup::create},               {"KSUnCorp", KSUnCorp::create},
        {"UserConfig", UserConfig::create},                 {"SystemConfig", SystemConfig::create},
        {"CDIMdata", CDIMdata::create},
    };
    for (const auto& [name, make] : records) {
        SCOPED_TRACE(name);
        const auto record = make();
        std::size_t fields = 0;
        record->enumerateFields([&](const ns::FieldInfo& field) {
            ++fields;
            EXPECT_FALSE(otherValue(*record, field, field.get(*record)).isNull()) << field.name << " cannot be set";
        });
        EXPECT_GT(fields, 0u);
        const auto copy = record->copy();
        ASSERT_TRUE(copy);
        EXPECT_NE(copy, record);
        EXPECT_STREQ(copy->className(), name);
        record->enumerateFields([&](const ns::FieldInfo& field) {
            EXPECT_EQ(field.get(*copy), field.get(*record)) << field.name;
        });
    }
}

namespace {

// Holds the container's list lock on another thread, filling the list, until released; reset()
// on this thread must wait for it and then leave the container empty.
template <class Container, class Fill>
void expectResetWaitsForTheListLock(Container& container, std::recursive_mutex& lock, Fill fill,
                                    std::function<std::size_t()> size)
{
    container.setloadStatus(2);
    std::promise<void> holding;
    std::promise<void> release;
    std::thread filler([&] {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (int i = 0; i < 100; ++i) fill();
        holding.set_value();
        release.get_future().wait();
        fill();  // still under the lock: reset must not have run yet
    });
    holding.get_future().wait();

    std::future<void> resetDone = std::async(std::launch::async, [&] { container.reset(); });
    EXPECT_EQ(resetDone.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "reset ran while another thread held the list lock";
    release.set_value();
    filler.join();
    resetDone.get();

    EXPECT_EQ(container.loadStatus(), 0);
    std::lock_guard<std::recursive_mutex> guard(lock);
    EXPECT_EQ(size(), 0u);
}

}  // namespace

TEST(ServiceRecords, ResetOfTheGroupsWaitsForTheListLockAndEmptiesTheList)
{
    KSUdefGroup groups;
    expectResetWaitsForTheListLock(
        groups, groups.groupListLock(), [&] { groups.groupList().push_back(std::make_shared<CEIMGroup>()); },
        [&] { return groups.groupList().size(); });
}

TEST(ServiceRecords, ResetOfThePartnersWaitsForTheListLockAndEmptiesListAndBuffer)
{
    KSUnCorp partners;
    partners.bufDict().set("pending", ns::Value(std::string("c1")));
    expectResetWaitsForTheListLock(
        partners, partners.unCorpListLock(),
        [&] { partners.unCorpList().push_back(std::make_shared<CEIMunCompany>()); },
        [&] { return partners.unCorpList().size(); });
    EXPECT_TRUE(partners.bufDict().empty());
}
