// Presence answers for a whole company of 100,000 contacts handled by the account store,
// against the same 100,000 changes applied directly with updateOnlineStatusresource, in the
// same run. The answers come as the login's presence step asks: batches of 30 JIDs, each batch
// one engine event carrying the JIDs asked for and the status list (every contact online, from
// offline), handed to the store's presence handler. The store finds each contact by its JID in
// the own company with its own lookup (the benchmark's store only takes the built company as
// its own), applies the change and asks its coalescer for a notice; the main queue is run
// between the batches, so the notices that fall due are sent while the answers arrive. The
// "notices" counter is the number of didUpdateContactsOnlineStatus sent during the answers and
// "seconds" their wall time: at most one notice a second is the target, besides the time ratio
// of at most 2.
//
// The rows run in rounds (five, or --rounds=N), store and baseline in turn; the figure to read
// is the median of the rounds' ratios printed last.
//
// Run: build-rel/bench/kv_bench_storepresence   (a Release build, sanitizers off)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "OwnCompanyTree.h"
#include "RatioReporter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr int kBatch = 30;

// The store with the benchmark's company as its own, without an account's files behind it.
class CompanyStore : public CoreData {
public:
    explicit CompanyStore(std::shared_ptr<CEIMLocCompany> company) : company_(std::move(company)) {}
    std::shared_ptr<CEIMLocCompany> locCorp() override { return company_; }

private:
    std::shared_ptr<CEIMLocCompany> company_;
};

class NoticeCounter : public CoreDataDelegate {
public:
    void didUpdateContactsOnlineStatus() override { ++notices; }
    std::atomic<int> notices{0};
};

// The engine events of the answers: 30 JIDs asked for and answered online per event.
std::vector<ns::Notification> answers(const CEIMLocCompany& company)
{
    std::vector<ns::Notification> out;
    const auto& contacts = *company.ContactList()->ElementList_Array();
    for (std::size_t from = 0; from < contacts.size(); from += kBatch) {
        std::string asked;
        auto result = std::make_shared<EIM_ContactPresenceResult>();
        EIM_ContactPresenceResult::Statuses statuses;
        for (std::size_t i = from; i < std::min(contacts.size(), from + kBatch); ++i) {
            const auto& jid = std::static_pointer_cast<CEIMContact>(contacts[i])->JID();
            if (!asked.empty()) asked += ',';
            asked += jid;
            auto status = std::make_shared<EIM_ContactStatus>();
            status->setJID(jid);
            status->setStatusID(kPresenceOnline);
            status->setResource("pip");
            statuses.push_back(std::move(status));
        }
        result->setStatusList(std::move(statuses));
        auto data = std::make_shared<NetCenterData>();
        data->setIn_pParam(EIM_StringRecord::make(asked));
        data->setOut_pParam(result);
        out.push_back(ns::Notification{"NCContactPresenceNotification", data, {}});
    }
    return out;
}

void BM_StorePresenceAnswers(benchmark::State& state)
{
    dispatch::setMainThread();
    int notices = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto company = owncompany::buildLoadedCompany();
        const auto events = answers(*company);
        auto store = std::make_shared<CompanyStore>(company);
        store->start();
        NoticeCounter counter;
        store->setDelegate(&counter);
        const auto began = std::chrono::steady_clock::now();
        state.ResumeTiming();

        for (const auto& event : events) {
            store->processContactsPresence(event);
            (void)dispatch::drainMain();
        }

        state.PauseTiming();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        notices += counter.notices.load();
        store->setDelegate(nullptr);
        store->dataManagement();
        store.reset();
        company.reset();
        state.ResumeTiming();
    }
    state.counters["notices"] = notices;
    state.counters["seconds"] = seconds;
}
BENCHMARK(BM_StorePresenceAnswers)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: the same 100,000 changes applied directly to the contacts.
void BM_DirectUpdates(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto company = owncompany::buildLoadedCompany();
        auto contacts = owncompany::contactsOf(*company);
        state.ResumeTiming();

        for (const auto& contact : contacts) updateOnlineStatusresource(*contact, kPresenceOnline, "pip");

        state.PauseTiming();
        contacts.clear();
        company.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DirectUpdates)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    return runRoundsAndCompare(argc, argv, "BM_StorePresenceAnswers", "BM_DirectUpdates", "(target at most 2)",
                               [](double store, double direct) {
                                   std::printf("%d presence answers through the store: %.1f ms; the same changes "
                                               "applied directly: %.1f ms; ratio %.2f\n",
                                               owncompany::kContacts, store * 1e3, direct * 1e3, store / direct);
                               });
}
