// The builder threads of the index orders a load left for later.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <memory>
#include <system_error>

#include "data/table/RowStore.h"
#include "data/table/TableImpl.h"
#include "data/table/TableLoader.h"
#include "data/table/Threads.h"

namespace nb {

namespace {
// The builders' priority below the threads that load and show the tables.
constexpr int kBuilderNice = 10;
}   // namespace

LaterOrders::~LaterOrders() { Stop(); }

std::size_t LaterOrders::Waiters() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const Job& job : jobs_) n += job.store->LaterWaiters();
    return n;
}

void LaterOrders::Offer(Table& table) {
    const std::shared_ptr<RowStore>& store = table.p_->store;
    if (store->LaterOrders() == 0) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    for (const Job& job : jobs_)
        if (job.store == store) return;
    jobs_.push_back({store, table.Name()});
    offered_.notify_all();
    const std::size_t cores = UsableCores();
    const std::size_t wanted = threads ? threads : std::max<std::size_t>(1, cores - 1);
    while (threads_.size() < wanted) {
        try {
            threads_.emplace_back([this] { Run(); });
        } catch (const std::system_error&) {
            break;   // no thread to be had: the orders left are built at their first use
        }
    }
}

void LaterOrders::Run() {
    // Only this thread's own priority: Linux gives each thread its own.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kBuilderNice);
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t done = 0;   // the jobs before this one have no order left that nobody has begun
    for (;;) {
        offered_.wait(lock, [&] { return stop_ || done < jobs_.size(); });
        if (stop_) return;
        const Job job = jobs_[done];
        lock.unlock();
        const auto begin = [&](const Tree& t) {
            if (beforeBuild) beforeBuild(job.table, t.key);
        };
        bool more = true;
        while (more) {
            try {
                more = job.store->BuildOneLater(begin);
            } catch (...) {
                more = false;   // given back unbuilt: its first use builds it and meets the fault
            }
            lock.lock();
            const bool stopping = stop_;
            lock.unlock();
            if (stopping) return;
        }
        lock.lock();
        ++done;
        // Every order offered so far is built: the heap the load and the sorts freed goes back to
        // the system, which glibc keeps for the process otherwise (about a tenth of a big plant's).
        if (done == jobs_.size() && trimmedAt_ != done) {
            trimmedAt_ = done;
            const std::vector<Job> jobs = jobs_;
            lock.unlock();
            // The last builds may be another thread's, or a first use's on the tables' own thread.
            bool built = true;
            for (const Job& j : jobs) built = j.store->AwaitBegunOrders() && built;
#ifdef __GLIBC__
            if (built) ::malloc_trim(0);
#endif
            lock.lock();
        }
    }
}

void LaterOrders::Stop() {
    std::vector<std::thread> running;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        offered_.notify_all();
        running.swap(threads_);
    }
    for (std::thread& t : running) t.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.clear();
    trimmedAt_ = 0;
    stop_ = false;
}

}   // namespace nb
