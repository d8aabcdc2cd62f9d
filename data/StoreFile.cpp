#include "data/StoreFile.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "data/Messages.h"
#include "data/OutputFile.h"
#include "data/table/Blocks.h"
#include "data/table/LittleEndian.h"
#include "data/table/TableLoader.h"
#include "data/table/Threads.h"

namespace nb {

namespace {

std::string TwoDigits(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

// Jobs run on helper threads, as many as there are cores, each helper taking the next job of
// the list when done with its own: the biggest jobs first keep every core busy until the end.
// The calling thread meanwhile learns which jobs have ended; it does the jobs itself when no
// thread can be had. Each job keeps its own errors.
class JobsOnCores {
public:
    JobsOnCores(std::vector<std::size_t> order, std::function<void(std::size_t)> job)
        : order_(std::move(order)), job_(std::move(job)), done_(order_.size()) {
        run_ = [this] {
            for (std::size_t k = next_++; k < order_.size(); k = next_++) {
                job_(order_[k]);
                const std::lock_guard<std::mutex> lock(mutex_);
                done_[order_[k]] = 1;
                ended_.notify_all();
            }
        };
        const std::size_t wanted = std::min(UsableCores(), order_.size());
        for (std::size_t i = 0; i < wanted; ++i) {
            try {
                helpers_.emplace_back(run_);
            } catch (const std::system_error&) {
                break;   // no more threads to be had: the ones there are do the rest
            }
        }
        if (helpers_.empty()) run_();
    }
    ~JobsOnCores() { Join(); }
    JobsOnCores(const JobsOnCores&) = delete;
    JobsOnCores& operator=(const JobsOnCores&) = delete;

    bool Done(std::size_t i) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return done_[i] != 0;
    }
    void WaitFor(std::size_t i) {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [&] { return done_[i] != 0; });
    }
    // Every job done.
    void Join() {
        for (std::thread& t : helpers_) t.join();
        helpers_.clear();
    }

private:
    std::vector<std::size_t> order_;
    std::function<void(std::size_t)> job_;
    std::atomic<std::size_t> next_{0};
    std::function<void()> run_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<char> done_;
    std::vector<std::thread> helpers_;
};

// The load uses at most this many threads, however many cores the machine has.
constexpr unsigned kLoadThreadsAtMost = 16;
// Unless asked otherwise, stores smaller than this load on one thread.
constexpr std::size_t kLoadThreadsFrom = std::size_t{4} << 20;

// Temporary files of a save are named after the file they become: "<name>.tmp." and six
// letters or digits, created new every time.
const char kTempMark[] = ".tmp.";
constexpr std::size_t kTempTail = 6;
const char kTempChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";

bool IsTempOf(const std::string& name, const std::string& base) {
    const std::string lead = base + kTempMark;
    if (name.size() != lead.size() + kTempTail || name.compare(0, lead.size(), lead) != 0) return false;
    for (std::size_t i = lead.size(); i < name.size(); ++i)
        if (!std::strchr(kTempChars, name[i]) || name[i] == '\0') return false;
    return true;
}

std::string RandomTail() {
    static std::mt19937_64 rng(std::random_device{}() ^
                               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                               (static_cast<std::uint64_t>(::getpid()) << 32));
    std::string t;
    for (std::size_t i = 0; i < kTempTail; ++i) t.push_back(kTempChars[rng() % (sizeof kTempChars - 1)]);
    return t;
}

// A new file under a fresh temporary name in `dir` (ending in '/'), named after `base`.
std::pair<int, std::string> CreateTempFile(FileOps& fs, const std::string& dir, const std::string& base) {
    for (int attempt = 0;; ++attempt) {
        std::string name = dir + base + kTempMark + RandomTail();
        try {
            return {fs.OpenForWrite(name, true), name};
        } catch (const FileExistsError&) {
            if (attempt >= 100) throw;
        }
    }
}

// Removes the temporary files of earlier saves of `base` that did not finish.
void RemoveSaveLeftovers(FileOps& fs, const std::string& dir, const std::string& base) {
    for (const std::string& name : fs.ListDirectory(dir.substr(0, dir.size() - 1))) {
        // Only our own temporary files, and only plain files: a link is left as it stands.
        const bool ours = IsTempOf(name, base) || name == base + ".tmp";
        if (!ours) continue;
        const FileStatus st = fs.Status(dir + name);
        if (st.exists && !st.isLink && st.IsRegular()) fs.Remove(dir + name);
    }
}

void CloseQuietly(FileOps& fs, int fd) {
    try {
        fs.CloseFile(fd);
    } catch (...) {}
}

// One save of the store: the pending edits are posted, every table's packet is made once on the
// machine's cores, and the records go to a temporary file as soon as their packets are made;
// the file is then synced and put in place.
class Saver {
public:
    Saver(const std::string& path, const std::vector<Table*>& tables, const StoreSaveEnv& env)
        : fs_(*env.files), env_(env), path_(path), tables_(tables) {}

    bool Run() {
        // A table that never loaded: the save is abandoned before anything is opened, and the
        // previous store and the save flag stay as they were.
        for (Table* t : tables_)
            if (!t->Active()) return false;
        if (!Open() || !PostEdits() || !WritePackets() || !PutInPlace()) return false;
        SetFlag("True");
        if (env_.backup) WriteBackup();
        return true;
    }

private:
    void SetFlag(const char* v) {
        if (!env_.settings) return;
        try {
            env_.settings->WriteString("HDD_Save_Base", v);
        } catch (const std::exception&) {
            // The settings file cannot be written: the store itself is what matters.
        }
    }
    bool Refuse(const std::string& what, const std::exception& e) {
        env_.dialogs->ShowMessage(std::string(kSaveFailure) + what + "  " + ErrorText(e));
        SetFlag("False");
        return false;
    }
    void Abandon() {
        if (fd_ >= 0) {
            CloseQuietly(fs_, fd_);
            fd_ = -1;
        }
        fs_.Remove(temp_);
    }

    // A store that is a link keeps being one: the new file is written beside the link's target
    // and put in place there. It takes the previous file's permission bits. Whatever is no
    // regular file is left as it stands.
    bool Open() {
        previous_ = fs_.Status(path_);
        std::string target;
        try {
            target = OutputTarget(path_, &fs_);
        } catch (const std::exception& e) { return Refuse(path_, e); }
        target_ = target;
        dir_ = FolderOf(target_);
        const std::string base = NameOf(target_);
        home_ = FolderOf(path_);   // the data folder, where the backup goes
        if (env_.folderLocked) {
            RemoveSaveLeftovers(fs_, dir_, base);
            if (home_ != dir_ || NameOf(path_) != base) RemoveSaveLeftovers(fs_, home_, NameOf(path_));
        }
        try {
            std::tie(fd_, temp_) = CreateTempFile(fs_, dir_, base);
            fs_.SetMode(fd_, Mode());
        } catch (const std::exception& e) {
            if (fd_ >= 0) {
                CloseQuietly(fs_, fd_);
                fd_ = -1;
                fs_.Remove(temp_);
            }
            return Refuse(path_, e);
        }
        return true;
    }
    unsigned Mode() { return previous_.IsRegular() ? previous_.mode : fs_.NewFileMode(); }

    bool Fail(std::size_t table, const std::exception& e) {
        env_.dialogs->ShowMessage(std::string(kSaveFailure) + tables_[table]->Name() + "  " + ErrorText(e));
        Abandon();
        SetFlag("False");
        return false;
    }

    // Pending edits are posted first, in table order. A row refused twice cannot be written at
    // all: its change is given up, with a message, so that it does not cost the rest of the session.
    bool PostEdits() {
        for (std::size_t i = 0; i < tables_.size(); ++i) {
            Table* t = tables_[i];
            if (!t->Active()) {
                Abandon();
                return false;   // closed by a rule of an earlier table's post: the previous store stays
            }
            if (t->IsEditing()) {
                try {
                    t->Post();
                } catch (const std::exception& e) { env_.dialogs->ShowMessage(ErrorText(e)); }
            }
            try {
                if (t->IsEditing()) t->Post();   // the second try
            } catch (const std::exception& e) {
                env_.dialogs->ShowMessage(UnsavedRowText(t->Name(), ErrorText(e)));
                try {
                    t->Cancel();
                } catch (const std::exception& c) { return Fail(i, c); }
            }
        }
        for (Table* t : tables_)
            if (!t->Active()) {
                Abandon();
                return false;   // a later table's post closed an earlier one
            }
        return true;
    }

    // Runs job(i) for every table on the machine's cores, the biggest first by `weight`, while
    // `meanwhile(jobs)` runs here; then the first table in table order whose job failed fails
    // the save.
    template <class Job, class Meanwhile>
    bool ForEveryTable(const std::vector<std::size_t>& weight, const Job& job, const Meanwhile& meanwhile) {
        std::vector<std::size_t> order(tables_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return weight[a] > weight[b]; });
        errors_.assign(tables_.size(), nullptr);
        {
            JobsOnCores jobs(std::move(order), [&](std::size_t i) {
                try {
                    job(i);
                } catch (...) { errors_[i] = std::current_exception(); }
            });
            if (!meanwhile(jobs)) return false;
        }
        for (std::size_t i = 0; i < errors_.size(); ++i) {
            if (!errors_[i]) continue;
            try {
                std::rethrow_exception(errors_[i]);
            } catch (const std::exception& e) { return Fail(i, e); }
        }
        return true;
    }

    // Every table's packet once, one after another in the buffer, each made by a thread of its
    // own (WritePacket only reads its table); meanwhile the records go to the file as soon as
    // the packets they end with are made.
    bool WritePackets() {
        const std::size_t n = tables_.size();
        std::vector<std::size_t> rows(n), sizes(n);
        std::vector<PacketPlan> plans(n);
        for (std::size_t i = 0; i < n; ++i) rows[i] = tables_[i]->StoreRowCount();
        auto size = [&](std::size_t i) {
            plans[i] = TableSaver(*tables_[i]).PlanPacket();
            sizes[i] = plans[i].size;
        };
        auto wait = [](JobsOnCores& jobs) {
            jobs.Join();
            return true;
        };
        if (!ForEveryTable(rows, size, wait)) return false;
        std::vector<std::size_t> starts(n);
        std::size_t used = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (used + sizes[i] > static_cast<std::size_t>(INT32_MAX))
                return Fail(i, std::runtime_error(kStoreTooLarge));
            starts[i] = used;
            used += sizes[i];
            lengths_.push_back(static_cast<std::uint32_t>(used));
        }
        try {
            buffer_ = Block<char>(used);
            GatherRecords();
        } catch (const std::exception& e) { return Fail(0, e); }
        auto packet = [&](std::size_t i) { TableSaver(*tables_[i]).WritePacket(buffer_.get() + starts[i], plans[i]); };
        return ForEveryTable(sizes, packet, [&](JobsOnCores& jobs) { return WriteRecordsAsMade(jobs); });
    }

    // Record k is its length and the buffer up to it.
    void GatherRecords() {
        headers_.resize(lengths_.size() * kStoreRecordHeader);
        for (std::size_t k = 0; k < lengths_.size(); ++k) {
            char* h = headers_.data() + k * kStoreRecordHeader;
            le::Put32(h, lengths_[k]);
            runs_.emplace_back(h, kStoreRecordHeader);
            runs_.emplace_back(buffer_.get(), lengths_[k]);
        }
    }

    // The records whose packets are all made go in one gathered write, until every record is
    // in the file or a packet could not be made. A failed write names the table whose record
    // it stopped in.
    bool WriteRecordsAsMade(JobsOnCores& jobs) {
        std::size_t from = 0;
        while (from < lengths_.size()) {
            jobs.WaitFor(from);
            std::size_t to = from + 1;
            while (to < lengths_.size() && jobs.Done(to)) ++to;
            for (std::size_t k = from; k < to; ++k)
                if (errors_[k]) return true;   // reported once every packet is done
            const std::span<const std::string_view> batch(runs_.data() + 2 * from, 2 * (to - from));
            try {
                fs_.WriteGather(fd_, batch);
            } catch (const std::exception& e) {
                const auto* partial = dynamic_cast<const WriteFailure*>(&e);
                std::uint64_t end = 0;
                std::size_t k = from;
                for (; k + 1 < to; ++k) {
                    end += kStoreRecordHeader + lengths_[k];
                    if (!partial || partial->written < end) break;
                }
                jobs.Join();
                return Fail(k, e);
            }
            from = to;
        }
        return true;
    }

    bool PutInPlace() {
        try {
            fs_.Sync(fd_);
            const int h = fd_;
            fd_ = -1;
            fs_.CloseFile(h);
            HoldPrevious();
            fs_.Rename(temp_, target_);
            fs_.SyncDirectory(dir_.substr(0, dir_.size() - 1));
        } catch (const std::exception& e) {
            if (held_ >= 0) CloseQuietly(fs_, held_);
            held_ = -1;
            env_.dialogs->ShowMessage(std::string(kSaveFailure) + path_ + "  " + ErrorText(e));
            Abandon();
            SetFlag("False");
            return false;
        }
        if (held_ >= 0) fs_.CloseInBackground(held_);
        held_ = -1;
        return true;
    }

    // The previous store stays open across the rename, so that freeing its blocks (a few tenths
    // of a second for a big store on some disks) happens when it is closed, out of the save's way.
    void HoldPrevious() {
        if (!fs_.Status(target_).IsRegular()) return;
        try {
            held_ = fs_.OpenForRead(target_);
        } catch (const std::exception&) {
            held_ = -1;   // then the rename frees it, as any replacing does
        }
    }

    // The copy of the store just written, under a temporary name until it is complete; an
    // existing file of the dated name is never replaced. Nothing is reported either way.
    void WriteBackup() {
        const std::string backup = home_ + BackupFileName(env_.clock->Now());
        if (fs_.Status(backup).exists) return;
        int b = -1;
        std::string btemp;
        try {
            std::tie(b, btemp) = CreateTempFile(fs_, home_, NameOf(path_));
            fs_.SetMode(b, Mode());
            fs_.WriteGather(b, runs_);
            fs_.Sync(b);
            const int h = b;
            b = -1;
            fs_.CloseFile(h);
            fs_.LinkNew(btemp, backup);
            fs_.Remove(btemp);
            fs_.SyncDirectory(home_.substr(0, home_.size() - 1));
        } catch (const std::exception&) {
            if (b >= 0) CloseQuietly(fs_, b);
            if (!btemp.empty()) fs_.Remove(btemp);   // never a half copy under any name
        }
    }

    FileOps& fs_;
    const StoreSaveEnv& env_;
    const std::string& path_;
    const std::vector<Table*>& tables_;
    FileStatus previous_;
    std::string target_, dir_, home_;
    int fd_ = -1;
    int held_ = -1;   // the previous store while it is replaced
    std::string temp_;
    Block<char> buffer_;                       // big ones on huge pages, made by the threads that first write them
    std::vector<std::uint32_t> lengths_;       // of every record
    std::vector<char> headers_;                // every record's length as it stands in the file
    std::vector<std::string_view> runs_;       // the file's bytes: each record's header and packets
    std::vector<std::exception_ptr> errors_;   // of each table's job
};

}   // namespace

// ---- paths and names

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BackupFileName(const LocalDateTime& t) {
    std::string y = std::to_string(t.year);
    if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
    return kBackupPrefix + TwoDigits(t.day) + kBackupDay + TwoDigits(t.month) + kBackupMonth + y + kBackupYear +
           TwoDigits(t.hour) + kBackupHour + TwoDigits(t.minute) + kBackupMinute + TwoDigits(t.second) + kBackupSecond;
}

// ---- reading

StoreReader::Step StoreReader::Next(Place& packet) {
    const std::size_t size = image_->Size();
    if (lost_ || size - at_ < kStoreRecordHeader) {
        lost_ = true;
        return Step::Lost;
    }
    char head[kStoreRecordHeader];
    image_->ReadAt(at_, head, sizeof head);
    const auto len = static_cast<std::int32_t>(le::Get32(head));
    if (len < 0 || static_cast<std::uint64_t>(len) > size - at_ - kStoreRecordHeader) {
        lost_ = true;
        return Step::Lost;
    }
    const std::size_t record = at_ + kStoreRecordHeader;
    at_ = record + static_cast<std::size_t>(len);
    const std::uint64_t prev = prev_;
    prev_ = static_cast<std::uint64_t>(len);
    if (static_cast<std::uint64_t>(len) < prev) return Step::Unusable;
    packet = {record + static_cast<std::size_t>(prev), static_cast<std::size_t>(len - static_cast<std::int64_t>(prev))};
    return Step::Record;
}

StoreReader::Step StoreReader::Next(std::string_view& packet) {
    Place place;
    const Step step = Next(place);
    if (step == Step::Record) packet = std::string_view(image_->InMemory() + place.offset, place.size);
    return step;
}

StoreFileSource::StoreFileSource(FileOps& files, const std::string& path) : files_(files), path_(path) {
    handle_ = files_.OpenForRead(path);
    try {
        size_ = static_cast<std::size_t>(files_.FileSize(handle_));
    } catch (...) {
        CloseQuietly(files_, handle_);
        throw;
    }
}

StoreFileSource::~StoreFileSource() { CloseQuietly(files_, handle_); }

void StoreFileSource::ReadAt(std::size_t offset, char* dst, std::size_t n) {
    if (files_.ReadAt(handle_, offset, dst, n) != n)
        throw std::runtime_error(kFileReadError + path_ + ": " + kFileShorter);
}

namespace {

// One record's own packet, read from the store image.
class PacketSlice : public PacketSource {
public:
    PacketSlice(PacketSource& image, StoreReader::Place place) : image_(image), place_(place) {}
    std::size_t Size() const override { return place_.size; }
    void ReadAt(std::size_t offset, char* dst, std::size_t n) override {
        image_.ReadAt(place_.offset + offset, dst, n);
    }
    const char* InMemory() const override {
        const char* all = image_.InMemory();
        return all ? all + place_.offset : nullptr;
    }
    std::size_t Stretch() const override { return image_.Stretch(); }

private:
    PacketSource& image_;
    StoreReader::Place place_;
};

// The load's work: each table's rows, then each of its index orders, shared out among the
// threads. A big packet is walked to find its parts, which are read side by side, each from
// the moment the walk has passed it.
// The biggest packets start first, and the parts and orders of a table go ahead of packets not
// yet begun, so the longest chain of work starts as early as it can.
class LoadWork {
public:
    enum class Kind { Rows, Plan, Part, Order };
    struct Item {
        Kind kind = Kind::Rows;
        std::size_t table = 0;
        PacketSource* packet = nullptr;
        std::size_t index = 0;   // of the part or the order
        std::size_t size = 0;
    };
    LoadWork(const std::vector<Table*>& tables, std::vector<char>& failed, unsigned threads, const LoadOptions& options)
        : tables_(tables), failed_(failed), threads_(threads), options_(options), partsLeft_(tables.size(), 0) {}
    void AddPacket(std::size_t table, PacketSource* packet) {
        const bool split = threads_ > 1 && packet->Size() >= options_.splitFrom;
        queue_.push_back({split ? Kind::Plan : Kind::Rows, table, packet, 0, packet->Size()});
    }
    void Run() {
        std::stable_sort(queue_.begin(), queue_.end(), [](const Item& a, const Item& b) { return a.size > b.size; });
        std::vector<std::thread> helpers;
        try {
            for (unsigned i = 1; i < threads_; ++i) helpers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // No more threads to be had: the ones there are do the work.
        }
        Work();
        TableLoader::ForgetReadBuffer();
        for (std::thread& h : helpers) h.join();
    }

private:
    // The orders the table opens with are built now; with builders for later, the others of a
    // big table are left to them.
    void Orders(std::size_t table, std::vector<Item>& next) {
        TableLoader loader(*tables_[table]);
        const std::size_t orders = loader.PrepareOrders();
        const bool later = options_.later && tables_[table]->StoreRowCount() >= options_.laterFrom;
        for (std::size_t i = 0; i < orders; ++i) {
            if (later && !loader.OrderShown(i))
                loader.LeaveOrder(i);
            else
                next.push_back({Kind::Order, table, nullptr, i, 0});
        }
        if (later) options_.later->Offer(*tables_[table]);
    }
    // True for the last of a table's parts (or its walk) to end.
    bool PartDone(std::size_t table) {
        std::lock_guard<std::mutex> lock(mutex_);
        return --partsLeft_[table] == 0;
    }
    void Finish(std::size_t table, std::vector<Item>& next) {
        TableLoader(*tables_[table]).FinishRows();
        Orders(table, next);
    }
    // Runs one item; the items it makes possible go to `next`.
    void Do(const Item& item, std::vector<Item>& next) {
        TableLoader t(*tables_[item.table]);
        switch (item.kind) {
        case Kind::Rows:
            t.LoadRows(*item.packet);
            Orders(item.table, next);
            break;
        case Kind::Plan: {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                partsLeft_[item.table] = 1;   // the walk itself, until it has found every part
            }
            t.PlanRows(*item.packet, options_.partBytes, [&](std::size_t part) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    queue_.push_front({Kind::Part, item.table, nullptr, part, 0});
                    ++partsLeft_[item.table];
                }
                ready_.notify_one();
            });
            if (PartDone(item.table)) Finish(item.table, next);
            break;
        }
        case Kind::Part:
            t.LoadRowPart(item.index);
            if (PartDone(item.table)) Finish(item.table, next);
            break;
        case Kind::Order: t.BuildOrder(item.index); break;
        }
    }
    void Work() {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty() || running_ == 0; });
                if (queue_.empty()) return;
                item = queue_.front();
                queue_.pop_front();
                ++running_;
            }
            std::vector<Item> next;
            bool ok = true;
            try {
                Do(item, next);
            } catch (const std::exception&) { ok = false; }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!ok) failed_[item.table] = 1;
                for (auto it = next.rbegin(); it != next.rend(); ++it) queue_.push_front(*it);
                --running_;
            }
            ready_.notify_all();
        }
    }

    const std::vector<Table*>& tables_;
    std::vector<char>& failed_;
    unsigned threads_;
    const LoadOptions& options_;
    std::vector<std::size_t> partsLeft_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Item> queue_;
    int running_ = 0;
};

}   // namespace

int ReadStore(PacketSource& image, const std::vector<Table*>& tables, Dialogs& dialogs,
              const std::function<void()>& terminate, const LoadOptions& options) {
    if (options.later) options.later->Stop();
    for (Table* t : tables) t->Close();
    unsigned threads = options.threads;
    std::vector<char> failed(tables.size(), 0);
    if (threads == 0) {
        // A small store loads faster than threads start.
        threads = image.Size() < kLoadThreadsFrom ? 1 : static_cast<unsigned>(UsableCores());
    }
    threads = std::min<unsigned>(threads, kLoadThreadsAtMost);
    LoadWork work(tables, failed, threads, options);
    std::vector<std::unique_ptr<PacketSlice>> slices;
    StoreReader reader(image);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        StoreReader::Place place;
        StoreReader::Step step = StoreReader::Step::Lost;
        try {
            step = reader.Next(place);
        } catch (const std::exception&) {}   // a record header that cannot be read: lost as well
        if (step != StoreReader::Step::Record) {
            failed[i] = 1;
            continue;
        }
        slices.push_back(std::make_unique<PacketSlice>(image, place));
        work.AddPacket(i, slices.back().get());
    }
    work.Run();

    int count = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (!failed[i]) {
            tables[i]->Open();
            continue;
        }
        tables[i]->Close();
        ++count;
        dialogs.ShowMessage(kReadFailure);
        if (terminate) terminate();
    }
    return count;
}

int ReadStoreImage(std::string_view image, const std::vector<Table*>& tables, Dialogs& dialogs,
                   const std::function<void()>& terminate, const LoadOptions& options) {
    MemoryPacket bytes(image);
    return ReadStore(bytes, tables, dialogs, terminate, options);
}

// ---- writing

bool WriteStore(const std::string& path, const std::vector<Table*>& tables, const StoreSaveEnv& env) {
    return Saver(path, tables, env).Run();
}

}   // namespace nb
