#include "data/StoreFile.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "data/Messages.h"
#include "data/OutputFile.h"
#include "data/table/Crc32c.h"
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

// The parts of the tables' packets in the order they go into the file, each made on one of the
// machine's cores into one of a few buffers of its own and handed to the writer in that order. A
// part is begun only once a buffer is free, so however big the store, a save holds no more than
// these buffers.
class PartMill {
public:
    struct Made {
        const char* data = nullptr;
        std::size_t size = 0;
        std::uint32_t check = 0;   // of the part's own bytes
    };
    PartMill(const std::vector<Table*>& tables, const std::vector<PacketPlan>& plans) : tables_(tables), plans_(plans) {
        for (std::size_t t = 0; t < plans.size(); ++t)
            for (std::size_t i = 0; i < plans[t].partBytes.size(); ++i) jobs_.push_back({t, i});
        slots_.resize(jobs_.size());
        const std::size_t wanted = std::max<std::size_t>(1, std::min(UsableCores(), jobs_.size()));
        // Two buffers a thread keep every thread busy while the writer holds a batch of parts.
        buffers_.resize(2 * wanted + 2);
        for (std::size_t b = 0; b < buffers_.size(); ++b) free_.push_back(b);
        for (std::size_t i = 0; i < wanted && jobs_.size() > 1; ++i) {
            try {
                threads_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;   // no more threads to be had: the ones there are (or the writer) do the rest
            }
        }
    }
    ~PartMill() { Stop(); }
    PartMill(const PartMill&) = delete;
    PartMill& operator=(const PartMill&) = delete;

    // How many parts the writer may hold unwritten before it must let their buffers go.
    std::size_t MayHold() const { return buffers_.size() / 2; }
    // The next part in file order, once made; raises the error its making met.
    Made Next() {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::size_t j = taken_;
        if (threads_.empty()) {   // made here, in order
            next_ = j + 1;
            const std::size_t b = free_.back();
            free_.pop_back();
            lock.unlock();
            Make(j, b);
            lock.lock();
        }
        changed_.wait(lock, [&] { return slots_[j].made; });
        ++taken_;
        const Slot& slot = slots_[j];
        if (slot.error) std::rethrow_exception(slot.error);
        return {buffers_[slot.buffer].bytes.get(), plans_[jobs_[j].table].partBytes[jobs_[j].part], slot.check};
    }
    // The parts taken so far are written: their buffers go back.
    void Written() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (; released_ < taken_; ++released_) free_.push_back(slots_[released_].buffer);
        }
        changed_.notify_all();
    }
    // No part is begun any more; the ones being made are finished.
    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

private:
    struct Job {
        std::size_t table = 0, part = 0;
    };
    struct Slot {
        std::size_t buffer = 0;
        bool made = false;
        std::uint32_t check = 0;
        std::exception_ptr error;
    };
    struct Buffer {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
    };
    void Make(std::size_t j, std::size_t b) {
        const Job job = jobs_[j];
        const std::size_t size = plans_[job.table].partBytes[job.part];
        std::uint32_t check = 0;
        std::exception_ptr error;
        try {
            Buffer& buffer = buffers_[b];
            if (buffer.capacity < size || !buffer.bytes) {
                buffer.bytes.reset();
                buffer.capacity = 0;
                buffer.bytes.reset(new char[std::max<std::size_t>(size, 1)]);
                buffer.capacity = size;
            }
            check = TableSaver(*tables_[job.table]).WritePart(plans_[job.table], job.part, buffer.bytes.get());
        } catch (...) { error = std::current_exception(); }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            slots_[j] = {b, true, check, error};
        }
        changed_.notify_all();
    }
    void Work() {
        for (;;) {
            std::size_t j = 0, b = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || next_ >= jobs_.size() || !free_.empty(); });
                if (stop_ || next_ >= jobs_.size()) return;
                j = next_++;
                b = free_.back();
                free_.pop_back();
            }
            Make(j, b);
        }
    }

    const std::vector<Table*>& tables_;
    const std::vector<PacketPlan>& plans_;
    std::vector<Job> jobs_;
    std::vector<Slot> slots_;
    std::vector<Buffer> buffers_;
    std::vector<std::size_t> free_;
    std::size_t next_ = 0;       // the next part to begin
    std::size_t taken_ = 0;      // the next part for the writer
    std::size_t released_ = 0;   // parts before this one have their buffers back
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
};

// The writer's own buffer: the small pieces (record lengths, packet headers, check values, small
// parts) and the stretches of earlier records copied again; a write hands the system at least
// about this much.
constexpr std::size_t kStageBytes = std::size_t{4} << 20;
// Parts from this size on are written from the mill's buffer itself, not copied.
constexpr std::size_t kCopiedBelow = std::size_t{64} << 10;

// One save of the store: the pending edits are posted, every table's packet is measured, and
// the records go to a temporary file in order, the packets' parts made on the machine's cores a
// few at a time as the writer needs them; the file is then synced and put in place.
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
        CloseReader();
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
        CloseReader();
        if (fd_ >= 0) {
            CloseQuietly(fs_, fd_);
            fd_ = -1;
        }
        fs_.Remove(temp_);
    }
    void CloseReader() {
        if (read_ >= 0) CloseQuietly(fs_, read_);
        read_ = -1;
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

    // Every table's packet is measured in parts, on the machine's cores; then the records are
    // written in order: record k is its length, record k - 1's packets read back from the file
    // and table k's packet, made as it goes.
    bool WritePackets() {
        const std::size_t n = tables_.size();
        std::vector<std::size_t> rows(n);
        std::vector<PacketPlan> plans(n);
        for (std::size_t i = 0; i < n; ++i) rows[i] = tables_[i]->StoreRowCount();
        auto measure = [&](std::size_t i) { plans[i] = TableSaver(*tables_[i]).PlanPieces(env_.partBytes); };
        auto wait = [](JobsOnCores& jobs) {
            jobs.Join();
            return true;
        };
        if (!ForEveryTable(rows, measure, wait)) return false;
        std::uint64_t used = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (used + plans[i].size > static_cast<std::uint64_t>(INT32_MAX))
                return Fail(i, std::runtime_error(kStoreTooLarge));
            used += plans[i].size;
            lengths_.push_back(static_cast<std::uint32_t>(used));
        }
        std::size_t k = 0;
        try {
            stage_.reset(new char[kStageBytes]);
            PartMill mill(tables_, plans);
            mill_ = &mill;
            for (; k < n; ++k) WriteRecord(k, plans[k], mill);
            mill_ = nullptr;
        } catch (const std::exception& e) {
            mill_ = nullptr;
            return Fail(std::min(k, n - 1), e);
        }
        return true;
    }

    void WriteRecord(std::size_t k, const PacketPlan& plan, PartMill& mill) {
        char length[kStoreRecordHeader];
        le::Put32(length, lengths_[k]);
        Stage(length, sizeof length);
        if (k > 0) CopyBack(fileBytes_ - lengths_[k - 1], lengths_[k - 1]);
        const TableSaver saver(*tables_[k]);
        std::vector<char> header(saver.HeaderBytes());
        std::uint32_t check = saver.WritePacketHeader(header.data());
        Stage(header.data(), header.size());
        for (std::size_t i = 0; i < plan.partBytes.size(); ++i) {
            const PartMill::Made part = mill.Next();
            check = Crc32cCombine(check, part.check, part.size);
            if (part.size < kCopiedBelow) {
                Stage(part.data, part.size);
                if (parts_ == 0) mill.Written();   // copied: its buffer is free at once
                continue;
            }
            // Written from the mill's buffer, which stays taken until then.
            runs_.emplace_back(part.data, part.size);
            pending_ += part.size;
            if (++parts_ >= mill.MayHold() || pending_ >= kStageBytes) Flush();
        }
        char end[TableSaver::kCheckBytes];
        TableSaver::WriteCheck(check, end);
        Stage(end, sizeof end);
        Flush();   // a write never holds two records' bytes: a failed one names its record's table
    }

    // Bytes that go through the writer's own buffer.
    void Stage(const char* p, std::size_t n) {
        while (n > 0) {
            if (staged_ == kStageBytes) Flush();
            const std::size_t take = std::min(n, kStageBytes - staged_);
            std::memcpy(stage_.get() + staged_, p, take);
            Staged(take);
            p += take;
            n -= take;
        }
    }
    // `n` more bytes are in the writer's buffer after the ones staged before.
    void Staged(std::size_t n) {
        char* at = stage_.get() + staged_;
        if (!runs_.empty() && runs_.back().data() + runs_.back().size() == at)
            runs_.back() = std::string_view(runs_.back().data(), runs_.back().size() + n);
        else
            runs_.emplace_back(at, n);
        staged_ += n;
        pending_ += n;
    }
    // The previous record's packets again, read back from the file a buffer at a time.
    void CopyBack(std::uint64_t from, std::size_t n) {
        if (read_ < 0) read_ = fs_.OpenForRead(temp_);
        while (n > 0) {
            if (staged_ == kStageBytes) Flush();
            const std::size_t take = std::min(n, kStageBytes - staged_);
            ReadExactly(read_, temp_, from, stage_.get() + staged_, take);
            Staged(take);
            from += take;
            n -= take;
        }
    }
    void ReadExactly(int handle, const std::string& path, std::uint64_t at, char* dst, std::size_t n) {
        while (n > 0) {
            const std::size_t got = fs_.ReadAt(handle, at, dst, n);
            if (got == 0) throw std::runtime_error(kFileReadError + path + ": " + kFileShorter);
            at += got;
            dst += got;
            n -= got;
        }
    }
    // Writes what is gathered; the mill's buffers written from go back to it.
    void Flush() {
        if (!runs_.empty()) fs_.WriteGather(fd_, runs_);
        fileBytes_ += pending_;
        runs_.clear();
        staged_ = 0;
        pending_ = 0;
        parts_ = 0;
        if (mill_) mill_->Written();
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
    // existing file of the dated name is never replaced. Nothing is reported either way. The
    // bytes are read back from the store a buffer at a time.
    void WriteBackup() {
        const std::string backup = home_ + BackupFileName(env_.clock->Now());
        if (fs_.Status(backup).exists) return;
        int b = -1, from = -1;
        std::string btemp;
        try {
            std::tie(b, btemp) = CreateTempFile(fs_, home_, NameOf(path_));
            fs_.SetMode(b, Mode());
            from = fs_.OpenForRead(target_);
            for (std::uint64_t at = 0; at < fileBytes_;) {
                const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(fileBytes_ - at, kStageBytes));
                ReadExactly(from, target_, at, stage_.get(), take);
                const std::string_view run(stage_.get(), take);
                fs_.WriteGather(b, std::span<const std::string_view>(&run, 1));
                at += take;
            }
            const int r = from;
            from = -1;
            fs_.CloseFile(r);
            fs_.Sync(b);
            const int h = b;
            b = -1;
            fs_.CloseFile(h);
            fs_.LinkNew(btemp, backup);
            fs_.Remove(btemp);
            fs_.SyncDirectory(home_.substr(0, home_.size() - 1));
        } catch (const std::exception&) {
            if (from >= 0) CloseQuietly(fs_, from);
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
    int read_ = -1;                            // the temporary file, for the records copied again
    std::vector<std::uint32_t> lengths_;       // of every record
    std::vector<std::exception_ptr> errors_;   // of each table's job
    // The writing: the bytes gathered for the next write (in the writer's buffer and in the
    // mill's), how many of them there are and how many of the mill's parts they hold.
    PartMill* mill_ = nullptr;
    std::unique_ptr<char[]> stage_;
    std::size_t staged_ = 0, pending_ = 0, parts_ = 0;
    std::vector<std::string_view> runs_;
    std::uint64_t fileBytes_ = 0;   // written so far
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
