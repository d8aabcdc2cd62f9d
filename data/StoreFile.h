#pragma once
// The store file: every table's packet in one file, read by the data module's loader and by the
// store tool's dump, written by the save.
//
// The file holds one record a table, in table order. Record k is a little-endian 32-bit length L
// followed by L bytes: the packets of tables 0..k one after another, so that a table's own packet
// is its record's bytes after the previous record's length.
//
// The save writes a fresh temporary file beside the store's target (a store that is a link keeps
// being one), gives it the previous file's permission bits, syncs it and renames it into place;
// then, when asked, a dated backup copy in the data folder, complete or not at all. It streams:
// the packets are made in parts, a few at a time, and the records repeated from earlier ones are
// read back from the file, so a save holds a few megabytes whatever the store's size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/Dialogs.h"
#include "data/Environment.h"
#include "data/SettingsStore.h"
#include "data/table/PacketSource.h"
#include "data/table/Table.h"

namespace nb {

constexpr std::size_t kStoreRecordHeader = 4;

// ---- reading

// The records of a store image, one after another.
class StoreReader {
public:
    enum class Step {
        Record,     // the record's own packet is at `packet`
        Unusable,   // the record is there, but its length is below the previous one's
        Lost,       // the image ends or a length leads outside it; so is every record after it
    };
    // Where a record's own packet lies in the image.
    struct Place {
        std::size_t offset = 0, size = 0;
    };
    explicit StoreReader(PacketSource& image) : image_(&image) {}
    explicit StoreReader(std::string_view image) : memory_(image), image_(&memory_) {}
    Step Next(Place& packet);
    // The same for an image in memory.
    Step Next(std::string_view& packet);
    // Where the records read so far end.
    std::size_t End() const { return at_; }

private:
    MemoryPacket memory_{std::string_view()};
    PacketSource* image_;
    std::size_t at_ = 0;
    std::uint64_t prev_ = 0;
    bool lost_ = false;
};

class LaterOrders;

// How a store loads: on how many threads, and which packets are read in parts.
struct LoadOptions {
    unsigned threads = 0;                            // 0: one a core, or one for a store below 4 MB
    std::size_t splitFrom = std::size_t{16} << 20;   // packets from this size on are read in parts
    std::size_t partBytes = std::size_t{8} << 20;    // of about this size
    // When set, the index orders that no cursor shows, of tables from `laterFrom` rows on, are
    // left to these builders, which start once the tables are open (TableLoader.h).
    LaterOrders* later = nullptr;
    std::size_t laterFrom = 20000;
};

// Loads one record a table into `tables`, several tables, and parts of big tables, at once.
// The tables come out the same whatever the options. Returns the number of tables that could
// not be read; each is shown with the read-failure message, in table order, after which
// `terminate` (when set) is asked. A table whose record is lost or damaged is left closed.
int ReadStore(PacketSource& image, const std::vector<Table*>& tables, Dialogs& dialogs,
              const std::function<void()>& terminate, const LoadOptions& options = {});
int ReadStoreImage(std::string_view image, const std::vector<Table*>& tables, Dialogs& dialogs,
                   const std::function<void()>& terminate, const LoadOptions& options = {});

// A store file read where it lies, a stretch at a time, through `files`. Throws
// "Cannot open file <path>" when it cannot be opened.
class StoreFileSource : public PacketSource {
public:
    StoreFileSource(FileOps& files, const std::string& path);
    ~StoreFileSource() override;
    StoreFileSource(const StoreFileSource&) = delete;
    StoreFileSource& operator=(const StoreFileSource&) = delete;
    std::size_t Size() const override { return size_; }
    void ReadAt(std::size_t offset, char* dst, std::size_t n) override;

private:
    FileOps& files_;
    std::string path_;
    int handle_ = -1;
    std::size_t size_ = 0;
};

// ---- writing

struct StoreSaveEnv {
    FileOps* files = nullptr;
    Dialogs* dialogs = nullptr;
    SettingsStore* settings = nullptr;   // takes the outcome in HDD_Save_Base when set
    Clock* clock = nullptr;              // dates the backup
    bool backup = false;                 // a dated copy in the data folder once the store is written
    bool folderLocked = false;           // the data folder is ours: leftovers of unfinished saves go
    // The packets are made in parts of about this size, a few at a time, while the file is
    // written; a test makes them small to have many.
    std::size_t partBytes = std::size_t{256} << 10;
};

// Posts pending edits and writes every table to `path`. Returns false after showing the save
// error (the previous store stays), or silently when a table is closed.
bool WriteStore(const std::string& path, const std::vector<Table*>& tables, const StoreSaveEnv& env);

// "Резервная_копия_данных_dd(день)mm(месяц)yyyy(год)hh(час)nn(мин)ss(сек).bin"
std::string BackupFileName(const LocalDateTime& t);

// The folder of a path with its '/' ("./" for a bare name), and the name after it.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

}   // namespace nb
