// The builder threads of the index orders a load left for later.

#include <algorithm>
#include <memory>
#include <system_error>

#include "data/table/RowStore.h"
#include "data/table/TableImpl.h"
#include "data/table/TableLoader.h"
#include "data/table/Threads.h"

namespace nb {

// The stores stay alive while a thread builds in them, even when their tables go meanwhile.
struct LaterOrders::Job {
    std::shared_ptr<RowStore> store;
    std::string table;
};

LaterOrders::~LaterOrders() { Stop(); }

std::size_t LaterOrders::Waiters() const {
    std::size_t n = 0;
    if (jobs_)
        for (const Job& job : *jobs_) n += job.store->LaterWaiters();
    return n;
}

void LaterOrders::Start(const std::vector<Table*>& tables) {
    Stop();
    auto jobs = std::make_shared<std::vector<Job>>();
    std::size_t orders = 0;
    for (Table* t : tables) {
        const std::size_t n = t->p_->store->LaterOrders();
        if (n == 0) continue;
        jobs->push_back({t->p_->store, t->Name()});
        orders += n;
    }
    jobs_ = jobs;
    if (orders == 0) return;
    // One core is left to the thread that opened the tables, which goes on to show them.
    const std::size_t cores = UsableCores();
    const std::size_t wanted = std::min(orders, threads ? threads : std::max<std::size_t>(1, cores - 1));
    stop_ = false;
    auto run = [this, jobs] {
        // Every thread walks the same tables in turn; each order goes to whoever takes it first.
        for (const Job& job : *jobs) {
            const auto begin = [&](const Tree& t) {
                if (beforeBuild) beforeBuild(job.table, t.key);
            };
            try {
                while (!stop_.load(std::memory_order_acquire) && job.store->BuildOneLater(begin)) {}
            } catch (...) {
                // The order was given back unbuilt: its first use builds it and meets the fault.
            }
            if (stop_.load(std::memory_order_acquire)) return;
        }
    };
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            threads_.emplace_back(run);
        } catch (const std::system_error&) {
            break;   // no thread to be had: the orders left are built at their first use
        }
    }
}

void LaterOrders::Stop() {
    stop_.store(true, std::memory_order_release);
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    jobs_.reset();
}

}   // namespace nb
