/*
 * Checks how a preemptive and a non-preemptive task queue order, start, suspend and cancel their
 * tasks. In the table-driven test a script drives a fresh queue, whose units write what they are
 * told into a shared journal; the execution list, the task states and often the journal are then
 * compared with the expected text. The remaining tests destroy a queue that still holds a task,
 * and let passes overlap on several threads. The journalling units keep plain references to the
 * journal and the queue, so both must outlive any call made on such a unit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EIMObject/CEIMList.h"
#include "FileTransfer/TaskQueue/NonPreemptiveTaskQueue.h"
#include "FileTransfer/TaskQueue/PreemptiveTaskQueue.h"

namespace {

// What the units heard, in order ("start a", "suspend b", ...).
struct Journal {
    // Guards lines. Both add and joined lock it, so go through them rather than reading lines
    // directly while units may still be writing.
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line)
    {
        std::lock_guard guard(mutex);
        lines.push_back(std::move(line));
    }
    std::string joined()
    {
        std::lock_guard guard(mutex);
        std::string out;
        // The separator goes in front of an entry once out holds text, so "start a" and "suspend
        // b" give "start a, suspend b" with no trailing comma, and an empty journal gives "".
        for (const auto& l : lines) out += (out.empty() ? "" : ", ") + l;
        return out;
    }
};

// A unit that writes each operation it receives into the journal, then does the base work.
// An id starting with '!' names a unit whose start ends it at once (finishTask from inside the
// pass), one starting with '+' a unit whose start queues another task "<id>-child".
template <class Base>
class JournalUnit : public Base {
public:
    // Stores references, not owners. A shared pointer to the queue here would form a cycle with
    // the queue's hold on the unit, and the queue would not be destroyed when its last outside
    // owner lets go.
    JournalUnit(Journal& journal, QTaskQueue& queue) : journal_(journal), queue_(queue) {}
    void start() override
    {
        // The line is written before anything else happens, so whatever finishTask or addTask
        // triggers below is journalled after this start. The this-> is required because taskid
        // comes from a base that depends on the template parameter.
        journal_.add("start " + this->taskid());
        // A copy, so the text stays valid whatever finishTask does with the unit. Ids must not be
        // empty, since front() has no defined result on an empty string.
        const std::string id = this->taskid();
        if (id.front() == '!') queue_.finishTask(id);
        if (id.front() == '+') {
            auto child = std::make_shared<JournalUnit<QTask>>(journal_, queue_);
            // The child's id begins with '+' too, so starting it would queue a grandchild. The
            // script for "+a" expects the child to stay at state 0, which ends the chain after one
            // step.
            child->setTaskid(id + "-child");
            queue_.addTask(child);
        }
        Base::start();
    }
    // The four overrides differ in the word they log and the base method they run. The lambda
    // makes a qualified call to Base; a member function pointer would dispatch virtually, come
    // back to the override and recurse without end.
    void cancel() override { note("cancel", [this] { Base::cancel(); }); }
    void resume() override { note("resume", [this] { Base::resume(); }); }
    void pause() override { note("pause", [this] { Base::pause(); }); }
    void suspend() override { note("suspend", [this] { Base::suspend(); }); }

private:
    template <class Fn>
    void note(const char* op, Fn base)
    {
        // Logged before the base work, as in start, so the journal shows the order in which
        // operations arrived rather than the order in which they completed.
        journal_.add(std::string(op) + " " + this->taskid());
        base();
    }
    Journal& journal_;
    QTaskQueue& queue_;
};

// Runs a script of operations, one per line:
//   plain ID | pkg PACKAGE ID | limit N | pause ID | resume ID | cancel ID | finish ID |
//   remove ID | suspendq | resumeq | stopq | preempt PACKAGE | run
class ScriptRunner {
public:
    explicit ScriptRunner(bool preemptive)
    {
        if (preemptive) {
            // The queue is kept under two pointer types because preemptExecute is called through
            // the derived one. For a non-preemptive runner preemptive_ stays null.
            preemptive_ = std::make_shared<PreemptiveTaskQueue>();
            queue_ = preemptive_;
        } else {
            queue_ = std::make_shared<NonPreemptiveTaskQueue>();
        }
    }

    void runScript(const std::string& script)
    {
        std::istringstream lines(script);
        std::string line;
        // Steps are separated by ';', not by line breaks. Each step is split at white space into
        // an operation and up to two operands, and missing ones stay empty: "pkg P x" gives op
        // "pkg", a "P", b "x".
        while (std::getline(lines, line, ';')) {
            std::istringstream words(line);
            std::string op, a, b;
            words >> op >> a >> b;
            if (op.empty()) continue;
            if (a == "-") a.clear();  // "-" stands for an empty id
            if (op == "plain") {
                auto unit = std::make_shared<JournalUnit<QTask>>(journal_, *queue_);
                // The id must be set before the unit is handed over: adding can start it at once,
                // and its start reads the id.
                unit->setTaskid(a);
                queue_->addTask(unit);
            } else if (op == "pkg") {
                auto unit = std::make_shared<JournalUnit<QPackageTask>>(journal_, *queue_);
                unit->setTaskid(b);
                // For "pkg - x" the package id is empty here, and the table expects the queue to
                // refuse the unit: it appears in neither the order nor the states.
                unit->setPackageid(a);
                queue_->addPackageTask(unit);
            } else if (op == "limit") {
                // std::stoi throws when the operand is missing or not a number, so a mistyped
                // limit fails the test instead of passing as zero.
                queue_->setNumberOfParallelTasks(std::stoi(a));
            } else if (op == "pause") {
                queue_->pauseTask(a);
            } else if (op == "resume") {
                queue_->resumeTask(a);
            } else if (op == "cancel") {
                queue_->cancelTask(a);
            } else if (op == "finish") {
                queue_->finishTask(a);
            } else if (op == "remove") {
                queue_->removeTask(a);
            } else if (op == "suspendq") {
                queue_->suspendTaskQueue();
            } else if (op == "resumeq") {
                queue_->resumeTaskQueue();
            } else if (op == "stopq") {
                queue_->stopTaskQueue();
            } else if (op == "preempt") {
                // Valid in preemptive scripts alone, as the pointer is null for the other kind of
                // queue.
                preemptive_->preemptExecute(a);
            } else if (op == "run") {
                queue_->run();
            } else {
                // A non-fatal failure: the rest of the script still runs, and the trace set by the
                // test names the case.
                ADD_FAILURE() << "unknown operation " << op;
            }
        }
    }

    // The execution order: plain tasks by id, packages as "P(x y)".
    std::string order()
    {
        std::string out;
        // The text is built inside the callback, while the queue lends out its execution list, and
        // is returned once the callback is done.
        queue_->fetchTaskList([&](CEIMList& list) {
            for (const auto& element : *list.ElementList_Array()) {
                auto unit = std::dynamic_pointer_cast<QTask>(element);
                if (!out.empty()) out += ' ';
                // Packages are tried first, and whatever is not one is printed by its task id. A
                // package P with tasks x and z followed by plain a therefore reads "P(x z) a".
                if (auto package = std::dynamic_pointer_cast<QTaskPackage>(unit)) {
                    out += package->packageid() + "(";
                    std::string inner;
                    for (const auto& t : *package->taskList()->ElementList_Array()) {
                        inner += (inner.empty() ? "" : " ") + std::static_pointer_cast<QTask>(t)->taskid();
                    }
                    out += inner + ")";
                } else {
                    out += unit->taskid();
                }
            }
        });
        return out;
    }
    // Every queued task with its state, in the order added: "a:1 b:0".
    std::string states()
    {
        std::string out;
        // This walks tasks(), not the execution list that order() reads, so the two can disagree.
        // After "remove x" on a package task the order is empty while the states still say "x:1".
        for (const auto& task : queue_->tasks()) {
            out += (out.empty() ? "" : " ") + task->taskid() + ":" + std::to_string(task->status());
        }
        return out;
    }
    Journal& journal() { return journal_; }
    QTaskQueue& queue() { return *queue_; }

private:
    // Declared before the queue pointers, so it is destroyed after them. A dying queue cancels
    // what is left, and those cancels still write into this journal.
    Journal journal_;
    std::shared_ptr<QTaskQueue> queue_;
    std::shared_ptr<PreemptiveTaskQueue> preemptive_;
};

// One row of the table. The order and the states are compared in each case, so an empty string
// there means that nothing may be left.
struct QueueCase {
    const char* name;
    bool preemptive;
    const char* script;
    const char* order;
    const char* states;
    const char* journal;  // nullptr: not checked
};

// States: 0 waiting, 1 running, 2 suspended, 3 paused, 4 cancelled.
const QueueCase kQueueCases[] = {
    {"preemptive: new plain tasks go first", true, "plain a; plain b; plain c", "c b a", "a:1 b:1 c:1",
     "start a, start b, start c"},
    {"non-preemptive: new plain tasks go last", false, "plain a; plain b; plain c", "a b c", "a:1 b:1 c:1", nullptr},
    {"preemptive: a task of a queued package moves the package first and ends it", true,
     "pkg P x; plain a; pkg Q y; pkg P z", "P(x z) Q(y) a", "x:1 a:1 y:1 z:1", nullptr},
    {"non-preemptive: packages keep their place", false, "pkg P x; plain a; pkg Q y; pkg P z", "P(x z) a Q(y)",
     "x:1 a:1 y:1 z:1", nullptr},
    {"an empty package id is refused", false, "pkg - x; plain a", "a", "a:1", nullptr},
    {"a limit of 2 leaves the third waiting", false, "limit 2; plain a; plain b; plain c", "a b c", "a:1 b:1 c:0",
     "start a, start b"},
    {"a lowered limit suspends a running task further down", false, "plain a; plain b; plain c; limit 2; run",
     "a b c", "a:1 b:1 c:2", "start a, start b, start c, suspend c"},
    {"paused tasks do not count and are not started", false,
     "plain a; plain b; plain c; limit 2; run; pause a", "a b c", "a:3 b:1 c:1",
     "start a, start b, start c, suspend c, pause a, resume c"},
    {"resumeTask puts the task after running, suspended and paused ones", false,
     "limit 2; plain a; plain b; plain c; plain d; pause a; resume a", "b c a d", "a:0 b:1 c:1 d:0", nullptr},
    {"a resumed task is started, not resumed, once there is room", false,
     "limit 2; plain a; plain b; plain c; plain d; pause a; resume a; finish b", "c a d", "a:1 c:1 d:0",
     "start a, start b, pause a, start c, start a"},
    {"resumeTask inside a package", true, "limit 1; pkg P x; pkg P y; pkg P z; pause x; resume x", "P(y x z)",
     "x:0 y:1 z:0", nullptr},
    {"preemptExecute of an unknown package changes nothing", true, "pkg P x; pkg Q y; preempt Z", "Q(y) P(x)",
     "x:1 y:1", nullptr},
    {"preemptExecute moves the package first", true, "pkg P x; pkg Q y; preempt P", "P(x) Q(y)", "x:1 y:1", nullptr},
    {"cancelling one of several tasks of a package keeps it", false, "pkg P x; pkg P y; plain a; cancel x",
     "P(y) a", "y:1 a:1", "start x, start y, start a, cancel x"},
    {"cancelling the last task of a package removes it", false, "pkg P x; plain a; cancel x", "a", "a:1", nullptr},
    {"finishing sends no cancel", false, "pkg P x; plain a; finish x; finish a", "", "", "start x, start a"},
    {"an unknown key is not cancelled, finished or paused", false, "plain a; cancel z; finish z; pause z", "a", "a:1",
     "start a"},
    {"removeTask cancels a plain task and keeps a package task queued", false,
     "plain a; pkg P x; remove a; remove x", "", "x:1", "start a, start x, cancel a"},
    {"suspend affects running tasks only; nothing starts until resumed", false,
     "plain a; plain b; pause b; suspendq; plain c", "a b c", "a:2 b:3 c:0",
     "start a, start b, pause b, suspend a"},
    {"resuming the queue resumes and starts in order", false, "plain a; plain b; pause b; suspendq; plain c; resumeq",
     "a b c", "a:1 b:3 c:1", "start a, start b, pause b, suspend a, resume a, start c"},
    {"stop cancels everything and empties the lists", false, "plain a; pkg P x; pause a; stopq; plain b", "b", "b:0",
     "start a, start x, pause a, cancel a, cancel x"},
    {"a stopped queue runs again after resume", false, "plain a; stopq; plain b; resumeq", "b", "b:1",
     "start a, cancel a, start b"},
    {"a task that ends inside its own start leaves the lists", false, "plain a; plain !b; plain c", "a c", "a:1 c:1",
     "start a, start !b, start c"},
    {"a pass asked for inside a start returns at once", false, "plain +a", "+a +a-child", "+a:1 +a-child:0",
     "start +a"},
};

TEST(TaskQueueScript, OrderAndStatesFollowEachScript)
{
    for (const QueueCase& c : kQueueCases) {
        SCOPED_TRACE(c.name);
        // A new runner for each row, so ids, limits and journal lines do not carry over to the
        // next.
        ScriptRunner runner(c.preemptive);
        // Example: with "limit 2; plain a; plain b; plain c; plain d; pause a; resume a", a and b
        // start, pausing a frees a place for c, and a returns behind c as waiting. The order is "b
        // c a d" and the states are "a:0 b:1 c:1 d:0".
        runner.runScript(c.script);
        EXPECT_EQ(runner.order(), c.order);
        EXPECT_EQ(runner.states(), c.states);
        // Read while the runner is alive, so the cancels sent when its queue is destroyed do not
        // show up in the expected text.
        if (c.journal != nullptr) {
            EXPECT_EQ(runner.journal().joined(), c.journal);
        }
    }
}

TEST(TaskQueueLife, DestroyingAQueueCancelsWhatIsLeft)
{
    // Lives outside the inner block because the cancel is written while the queue is being
    // destroyed at the closing brace. The local unit pointer goes first there, which leaves the
    // queue to deal with the task.
    Journal journal;
    {
        auto queue = std::make_shared<NonPreemptiveTaskQueue>();
        auto unit = std::make_shared<JournalUnit<QTask>>(journal, *queue);
        unit->setTaskid("a");
        queue->addTask(unit);
    }
    EXPECT_EQ(journal.joined(), "start a, cancel a");
}

// A unit that counts its starts and takes a little time in each, so that passes overlap.
template <class Base>
class CountingUnit : public Base {
public:
    void start() override
    {
        // Counted before the yield, which offers other threads a turn while this unit is counted
        // but not yet in its base start. A second start of the same unit would show as a count of
        // 2.
        starts.fetch_add(1);
        std::this_thread::yield();
        Base::start();
    }
    std::atomic<int> starts{0};
};

// Threads add tasks (plain and in packages) and finish others while passes run on every one of
// them: a task added while another thread's pass walks must not be left waiting.
TEST(TaskQueueThreads, EveryTaskAddedConcurrentlyEndsStarted)
{
    // An unlucky interleaving is a matter of chance, hence many rounds: 150 with each kind of
    // queue, and 4 * 12 = 48 tasks in each round.
    constexpr int kRounds = 300;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 12;
    for (int round = 0; round < kRounds; ++round) {
        std::shared_ptr<QTaskQueue> queue;
        if (round % 2 == 0) {
            queue = std::make_shared<PreemptiveTaskQueue>();
        } else {
            queue = std::make_shared<NonPreemptiveTaskQueue>();
        }
        // Sized up front, so no thread makes it reallocate. Each thread writes its own slots, t *
        // 12 + i: thread 2 with i = 5 uses slot 29. That is why no lock is needed.
        std::vector<std::shared_ptr<QTask>> units(kThreads * kPerThread);
        // The two CountingUnit instances share no base that has starts, so the type must be found
        // first. Whatever is not a plain unit was created below as a package unit, which makes the
        // static cast valid.
        const auto startsOf = [](const std::shared_ptr<QTask>& unit) {
            if (auto plain = std::dynamic_pointer_cast<CountingUnit<QTask>>(unit)) return plain->starts.load();
            return std::static_pointer_cast<CountingUnit<QPackageTask>>(unit)->starts.load();
        };
        // char rather than bool: vector<bool> packs flags into shared words, and threads writing
        // neighbouring flags would then race.
        std::vector<char> finished(units.size(), 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is copied because the loop goes on changing it. The rest is captured by reference
            // and stays alive until the joins below.
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
                    // Picks i = 0, 3, 6 and 9, and i % 2 then sends them to peer0, peer1, peer0
                    // and peer1. The package ids carry no thread number, so all threads add to the
                    // same two packages.
                    if (i % 3 == 0) {
                        auto unit = std::make_shared<CountingUnit<QPackageTask>>();
                        unit->setTaskid(id);
                        unit->setPackageid("peer" + std::to_string(i % 2));
                        units[static_cast<std::size_t>(t * kPerThread + i)] = unit;
                        queue->addPackageTask(unit);
                    } else {
                        auto unit = std::make_shared<CountingUnit<QTask>>();
                        unit->setTaskid(id);
                        units[static_cast<std::size_t>(t * kPerThread + i)] = unit;
                        queue->addTask(unit);
                    }
                    // A finished task may leave before any pass reached it.
                    if (i % 4 == 3) {
                        // For i = 3, 7 and 11 this marks tasks 2, 6 and 10, of which 6 is a
                        // package task and the others plain. In all 12 of the 48 tasks are
                        // finished early.
                        finished[static_cast<std::size_t>(t * kPerThread + i - 1)] = 1;
                        queue->finishTask("t" + std::to_string(t) + "-" + std::to_string(i - 1));
                    }
                }
            });
        }
        // The joins come before any check: they make the threads' writes to units and finished
        // visible here, and no adding thread can still be inside a pass.
        for (auto& thread : threads) thread.join();
        for (std::size_t k = 0; k < units.size(); ++k) {
            const auto& unit = units[k];
            if (finished[k] != 0) {
                // Zero when the finish came before any pass reached the task, one when it had been
                // started already. More would mean that two passes started it.
                ASSERT_LE(startsOf(unit), 1);
                continue;
            }
            // The other 36 tasks must have been started exactly once: 0 is a task left waiting, 2
            // a double start.
            ASSERT_EQ(startsOf(unit), 1) << "round " << round << " task " << unit->taskid();
            ASSERT_EQ(unit->status(), kQTaskRunning) << "round " << round << " task " << unit->taskid();
        }
    }
}


// A unit whose start holds its pass until released, so that another thread can add work
// while the pass is past its snapshot.
class GateUnit : public QTask {
public:
    void start() override
    {
        {
            // The lock covers the handshake alone and is dropped before the base start. Waiting
            // releases it, so the test thread can set released, and the predicate copes with
            // spurious wake-ups and with a release that came early.
            std::unique_lock lock(mutex);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
        }
        QTask::start();
    }
    std::mutex mutex;
    std::condition_variable cv;
    // Both flags are read and written under mutex. entered tells the test that the pass is inside
    // start, released lets that pass go on.
    bool entered = false, released = false;
};

TEST(TaskQueueThreads, ATaskAddedDuringAnotherThreadsPassIsStartedByThatPass)
{
    for (const bool preemptive : {false, true}) {
        SCOPED_TRACE(preemptive ? "preemptive" : "non-preemptive");
        std::shared_ptr<QTaskQueue> queue;
        if (preemptive) {
            queue = std::make_shared<PreemptiveTaskQueue>();
        } else {
            queue = std::make_shared<NonPreemptiveTaskQueue>();
        }
        auto gate = std::make_shared<GateUnit>();
        gate->setTaskid("gate");
        // Adding the gate runs a pass on this thread, which then blocks inside the gate's start.
        // The add has to happen off the test thread, or nobody would be left to release it.
        std::thread passer([&] { queue->addTask(gate); });
        {
            std::unique_lock lock(gate->mutex);
            // Without this wait the late task might be added before the pass had begun, and the
            // test would no longer exercise the overlap.
            gate->cv.wait(lock, [&] { return gate->entered; });
        }
        auto late = std::make_shared<QTask>();
        late->setTaskid("late");
        queue->addTask(late);  // the pass is running on the other thread: returns at once
        // EXPECT rather than ASSERT matters here: returning early would destroy a thread that is
        // still joinable, which terminates the program.
        EXPECT_EQ(late->status(), kQTaskWaiting);
        {
            // Set under the mutex, so the change cannot fall between the gate's check of the
            // predicate and its going to sleep, where the wake-up would be lost.
            std::lock_guard lock(gate->mutex);
            gate->released = true;
        }
        gate->cv.notify_all();
        passer.join();
        // Nothing asked for another pass after the release, so the late task can be running only
        // if the held pass looked for new work before it ended.
        EXPECT_EQ(late->status(), kQTaskRunning);
    }
}

}  // namespace
