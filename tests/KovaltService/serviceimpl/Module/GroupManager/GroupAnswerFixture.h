/*
 * Lets tests feed group service results to the GroupManager and see what it makes of them. A test
 * passes a result to the fixture, which calls the manager and drains the global queue; by then the
 * manager's callbacks are text lines in the recorder, and its changes can be read from the
 * database or the group's own member list. Notifications are watched separately, by a counter that
 * must exist before the posting it is to see. Recorder and counter lock their state because
 * callbacks may come from another thread.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMember.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "GroupService/GSGroupRecords.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManagerDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/OpenAccountFixture.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"

namespace grouptest {

// Records the manager's callbacks as lines "<callback> <subject> <error code or ok>": the
// subject is the group id, the notice's mid, "nil", or for the shared files "<update> <SIDs
// joined with ','>" ("nil" without a list). Any thread.
class GroupRecorder : public GroupManagerDelegate {
public:
    // Returns a copy made under the lock, so a test can walk the lines while further callbacks are
    // added.
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

    // A group "g1" without an error gives "info g1 ok"; a null group with error code 3 gives "info
    // nil 3". The other group callbacks differ only in their first word.
    void groupManagerdidUpdateGroupInfoerror(GroupManager*, const std::shared_ptr<CEIMKVGroup>& group,
                                             const Error& error) override
    {
        add("info", groupOf(group), error);
    }
    void groupManagerdidFinishEditInfoForGrouperror(GroupManager*, const std::shared_ptr<CEIMKVGroup>& group,
                                                    const Error& error) override
    {
        add("edit", groupOf(group), error);
    }
    void groupManagerdidUpdateGroupMembererror(GroupManager*, const std::shared_ptr<CEIMKVGroup>& group,
                                               const Error& error) override
    {
        add("members", groupOf(group), error);
    }
    void groupManagerdidFinishQuitGrouperror(GroupManager*, const std::shared_ptr<CEIMKVGroup>& group,
                                             const Error& error) override
    {
        add("quit", groupOf(group), error);
    }
    void groupManagerdidFinishRejectInviteForGrouperror(GroupManager*,
                                                        const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice,
                                                        const Error& error) override
    {
        add("reject", notice ? notice->mid() : "nil", error);
    }
    void groupManagerdidFinishAcceptInviteForGrouperror(GroupManager*,
                                                        const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice,
                                                        const Error& error) override
    {
        add("accept", notice ? notice->mid() : "nil", error);
    }
    void groupManagerdidUpdateGroupWithUpdateshareFileListerror(GroupManager*, bool update,
                                                                const std::shared_ptr<CEIMList>& tasks,
                                                                const Error& error) override
    {
        // A missing list and an empty one stay distinguishable: without an error, update false
        // gives "files 0 nil ok" for null, but "files 0  ok" with two spaces for an empty list.
        // Two tasks S1 and S2 with update true give "files 1 S1,S2 ok".
        std::string sids = "nil";
        if (tasks) {
            sids.clear();
            for (std::int32_t i = 0; i < tasks->count(); ++i) {
                if (i > 0) sids += ",";
                sids += tasks->objectAtIndexAs<CEIMFTTask>(i)->SID();
            }
        }
        add("files", std::string(update ? "1 " : "0 ") + sids, error);
    }

private:
    static std::string groupOf(const std::shared_ptr<CEIMKVGroup>& group) { return group ? group->groupID() : "nil"; }
    // It is the presence of an error that counts, not its code: an error with code 0 is written as
    // "0", not as "ok".
    void add(const std::string& name, const std::string& subject, const Error& error)
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(name + " " + subject + " " + (error ? std::to_string(error->code) : "ok"));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Counts the postings of one notification name on the default centre while it lives.
class PostCounter {
public:
    explicit PostCounter(const char* name)
        : token_(ns::NotificationCenter::defaultCenter().addObserverForName(name, nullptr, [this](const ns::Notification& n) {
              std::lock_guard lock(mutex_);
              last_ = n.userInfo;
              ++count_;
          }))
    {
    }
    // The observer block holds a bare pointer to this counter, so it has to be removed before the
    // members go.
    ~PostCounter() { ns::NotificationCenter::defaultCenter().removeObserver(token_); }
    int count() const
    {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // Each posting replaces the last one's user info: after postings for g1 and then g2 this gives
    // g2, while count() is 2.
    std::shared_ptr<CEIMKVGroup> group() const
    {
        std::lock_guard lock(mutex_);
        return last_.dictionary()[GroupManager::kGroupInfoKey].objectAs<CEIMKVGroup>();
    }

private:
    mutable std::mutex mutex_;
    int count_ = 0;
    ns::Value last_;
    // Declared last so that the mutex, count and user info are already built when the constructor
    // registers the observer, whose block uses all three.
    ns::NotificationToken token_;
};

// The manager with alice@c1's account open and a recording delegate. Results reach it as the
// group service hands them over, and are awaited on the global queue.
class GroupAnswerTest : public storetest::OpenAccountTest {
protected:
    void SetUp() override
    {
        // The base fixture supplies groups_, so its SetUp has to come before the delegate is set.
        OpenAccountTest::SetUp();
        groups_->setDelegate(recorder_);
    }
    void TearDown() override
    {
        // Work still queued must finish while the account is open. A failed drain is recorded with
        // EXPECT, so the base TearDown runs even then.
        EXPECT_TRUE(netcentertest::drainGlobalQueue());
        OpenAccountTest::TearDown();
    }

    // A member group, stored and listed.
    std::shared_ptr<CEIMKVGroup> listed(const std::string& gid, const std::string& name)
    {
        auto group = std::make_shared<CEIMKVGroup>();
        group->setgroupID(gid);
        group->setname(name);
        group->setkeywords(GroupManager::pinyin(name));
        group->setstatus(kKVGroupMember);
        group->setaddr("https://127.0.0.1:1");
        // The group goes both into the database and into the manager's list, so a test can follow
        // a result's effect in either place. The same object is returned, so changes the manager
        // makes to its listed group can be seen through it.
        EXPECT_GT(db().MU_KVGroup_InsertData(group), 0);
        groups_->appendGroup(group);
        return group;
    }
    // Only builds the record; the caller adds it to a group or a result. The name follows from the
    // jid: "bob@c1" is called "Name of bob@c1".
    static std::shared_ptr<CEIMKVGroupMember> member(const std::string& gid, const std::string& jid, std::int32_t role)
    {
        auto m = std::make_shared<CEIMKVGroupMember>();
        m->setgroupID(gid);
        m->setjid(jid);
        m->setname("Name of " + jid);
        m->setrole(role);
        return m;
    }
    // Hands one result to the manager as the group service does, and waits for its handling.
    void result(int type, int status, int code, std::shared_ptr<ns::Object> in, std::shared_ptr<ns::Object> out)
    {
        groups_->groupServicetypestatuserrorCodeinParamoutParam(nullptr, type, status, code, in, out);
        // ASSERT_TRUE needs a void function and leaves only this one: if the drain fails, the
        // calling test goes on with the failure recorded.
        ASSERT_TRUE(netcentertest::drainGlobalQueue());
    }
    // Wraps a plain id as an object, the form in which result() takes its in and out parameters.
    static std::shared_ptr<ns::Object> gid(const std::string& id) { return EIM_StringRecord::make(id); }
    // Reads the database, not the listed group. The jids are sorted so that expectations need not
    // depend on row order; an unknown group gives an empty vector, just like a stored group
    // without members.
    std::vector<std::string> storedMembers(const std::string& id)
    {
        std::vector<std::string> jids;
        if (const auto stored = db().MU_KVGroup_QueryWithGroupID(id)) {
            for (std::int32_t i = 0; i < stored->memberList()->count(); ++i) {
                jids.push_back(stored->memberList()->objectAtIndexAs<CEIMKVGroupMember>(i)->jid());
            }
        }
        std::sort(jids.begin(), jids.end());
        return jids;
    }
    // Keeps the order of the in-memory list, unlike storedMembers, so sort this result before
    // comparing the two.
    std::vector<std::string> listedMembers(const CEIMKVGroup& group)
    {
        std::vector<std::string> jids;
        for (std::int32_t i = 0; i < group.memberList()->count(); ++i) {
            jids.push_back(group.memberList()->objectAtIndexAs<CEIMKVGroupMember>(i)->jid());
        }
        return jids;
    }
    static std::shared_ptr<GSGroupInfo> info(const std::string& id, const std::string& name)
    {
        auto record = std::make_shared<GSGroupInfo>();
        record->setgid(id);
        record->setname(name);
        record->settitle("title of " + name);
        // The count is fixed at 3 and is independent of any member list a test supplies.
        record->setmemberCount(3);
        return record;
    }

    // Created with the fixture and therefore ready before SetUp hands it to the manager.
    // GoogleTest builds a new fixture for every test, so each starts with no recorded lines.
    std::shared_ptr<GroupRecorder> recorder_ = std::make_shared<GroupRecorder>();
};

}  // namespace grouptest
