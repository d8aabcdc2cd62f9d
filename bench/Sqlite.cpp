// The yardstick: the same fourteen tables in an in-memory SQLite database, with the indexes of
// our index orders, one index per key lookup of our rules, cascading foreign keys along the
// hierarchy and triggers that keep the flat view table in step.

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Bench.h"

namespace bench {

// Builds an SQLite database with the contents of a data module, and clones such a database. Each
// SqliteDb constructor passes its connection through PrepareConnection, because the indexes name a
// collation that SQLite knows only once it is registered. BuildSqliteFrom creates the tables from
// the field definitions, copies the rows, and only then adds indexes and triggers. CopySqlite
// duplicates a database page by page. Failed calls that go through this function or through Exec
// become exceptions that carry SQLite's message.
void Check(sqlite3* db, int rc, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    // Without a connection the text comes from the code alone; with one it is the more exact
    // message of the last failed call.
    throw std::runtime_error(std::string("sqlite: ") + what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

SqliteDb::SqliteDb() {
    Check(nullptr, sqlite3_open(":memory:", &db_), "open");
    PrepareConnection(db_);
}

SqliteDb::SqliteDb(const std::string& path) {
    // Without the create flag a missing file is an error, not a new empty database.
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle. Its message belongs to that handle, so it
        // is copied before the close. The close has to happen here, since the destructor does not
        // run when a constructor throws.
        const std::string e = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw std::runtime_error("sqlite: open " + path + ": " + e);
    }
    PrepareConnection(db_);
}

SqliteDb::~SqliteDb() { sqlite3_close_v2(db_); }

void SqliteDb::Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied and freed before the throw. The statement
        // is cut to 200 characters because whole scripts pass through here.
        std::string e = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error("sqlite: " + e + " in: " + std::string(sql).substr(0, 200));
    }
}

// Returns the first column of the first row, or 0 when the step yields no row.
std::int64_t SqliteDb::QueryInt(const char* sql) {
    sqlite3_stmt* st = nullptr;
    Check(db_, sqlite3_prepare_v2(db_, sql, -1, &st, nullptr), sql);
    std::int64_t v = 0;
    if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

namespace {

// One character of a UTF-8 text, folded for the Russian reader's order: case-insensitive,
// ё as е. Invalid bytes stand for themselves.
char32_t NextFolded(const unsigned char*& p, const unsigned char* end) {
    // Reads at least one byte, so callers must make sure that p is before end.
    char32_t c = *p++;
    if (c >= 0x80) {
        // The lead byte tells how many bytes follow: 0xD0 has one, 0xE2 two, 0xF0 three. A stray
        // continuation byte gives 0 and is returned as it is, like a sequence cut off by the end.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more == 0 || end - p < more) return c;
        // Strips the length bits of the lead byte. For the bytes D0 90 (А) this leaves 0x10, the
        // loop makes 0x410 of it, and the folding below turns that into 0x430 (а).
        c &= (0x3Fu >> more);
        for (int i = 0; i < more; ++i) c = (c << 6) | (*p++ & 0x3Fu);
    }
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;   // А..Я
    if (c == 0x401 || c == 0x451) return 0x435;      // Ё, ё
    return c;
}

// The Russian reader's order of our text index orders (alphabetical, ё with е, case-insensitive,
// ties broken by the exact bytes), in one pass as an application would write it for SQLite.
int CollateRu(void*, int la, const void* a, int lb, const void* b) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    const auto* ea = pa + la;
    const auto* eb = pb + lb;
    if (la == lb && std::memcmp(pa, pb, static_cast<size_t>(la)) == 0) return 0;
    while (pa < ea && pb < eb) {
        // A shortcut for equal ASCII characters. It stops at 0x80 because equal lead bytes do not
        // yet mean equal characters; those have to be decoded whole.
        if (*pa == *pb && *pa < 0x80) {
            ++pa;
            ++pb;
            continue;
        }
        char32_t x = NextFolded(pa, ea), y = NextFolded(pb, eb);
        if (x != y) return x < y ? -1 : 1;
    }
    // One text is the beginning of the other after folding, and the shorter one sorts first.
    if (pa < ea) return 1;
    if (pb < eb) return -1;
    // Reached when the texts differ only in case or ё. "Ель" and "ель" meet here, and the capital
    // comes first because its second byte is 0x95 against 0xB5. The result is 0 only for identical
    // bytes.
    const int c = std::memcmp(a, b, static_cast<size_t>(std::min(la, lb)));
    return c != 0 ? c : (la < lb ? -1 : la > lb ? 1 : 0);
}

// Key field, parent table and cascading parent key of each table of the hierarchy.
struct TableSql {
    const char* table;
    const char* key;                                         // INTEGER PRIMARY KEY, or nullptr
    std::vector<std::pair<const char*, const char*>> refs;   // column -> "parent(key)"
};

// Parents stand before their children, and the same list drives both the creation and the copying
// of the tables. A repair has two parents, so deleting either its equipment or its kind of repair
// removes it.
const std::vector<TableSql>& Layout() {
    static const std::vector<TableSql> l = {
        {"cliLostDayMiscPC", "ID_LostDayMiscPC", {}},
        {"cliWorkDayLenth", "ID", {}},
        {"cliCathegory", "ID_Cathegory", {}},
        {"cliLostDayUsed", "ID_LostDayUsed", {}},
        {"cliDayFund", "ID_DayFund", {}},
        {"cliReps", "ID_Reps", {}},
        {"cliDepart", "ID_Depart", {}},
        {"cliCrew", "ID_Crew", {{"IDepart", "cliDepart(ID_Depart)"}}},
        {"cliCrewList", "ID_CrewList", {{"ICrew", "cliCrew(ID_Crew)"}}},
        {"cliDevType", "ID_DevType", {{"ICrew", "cliCrew(ID_Crew)"}}},
        {"cliDevRep", "ID_DevRep", {{"IDevType", "cliDevType(ID_DevType)"}, {"IRep", "cliReps(ID_Reps)"}}},
        {"cliRepCath", "ID_RepCath", {{"IDevRep", "cliDevRep(ID_DevRep)"}}},
        {"cliNormState", "ID_NormState", {{"ICrew", "cliCrew(ID_Crew)"}}},
        {"cliNormbookView", nullptr, {}},
    };
    return l;
}

// The indexes on detail tables begin with the parent key, so the rows of one master form a single
// range that is already in display order. The same leading column serves the cascading deletes,
// which look up children by parent.
const char* const kIndexes =
    // our index orders
    "CREATE INDEX iCathegory ON cliCathegory(Name_Cathegory COLLATE RU);"
    "CREATE INDEX iDepart ON cliDepart(Name_Depart COLLATE RU);"
    "CREATE INDEX iCrew ON cliCrew(IDepart, Name_Crew COLLATE RU);"
    "CREATE INDEX iCrewList ON cliCrewList(ICrew, Cathegory);"
    "CREATE INDEX iDevType ON cliDevType(ICrew, No, Naimen COLLATE RU);"
    "CREATE INDEX iDevRep ON cliDevRep(IDevType, R_No);"
    "CREATE INDEX iRepCath ON cliRepCath(IDevRep, Cathegory COLLATE RU);"
    "CREATE INDEX iNormState ON cliNormState(ICrew, Cathegory COLLATE RU);"
    "CREATE INDEX iView ON cliNormbookView(Name_Depart COLLATE RU);"
    // the key lookups of the rules: view updates, cascades, the nominal-fund check, the staffing norm
    "CREATE INDEX iViewDepart ON cliNormbookView(ID_Depart);"
    "CREATE INDEX iViewCrew ON cliNormbookView(ID_Crew);"
    "CREATE INDEX iViewDevType ON cliNormbookView(ID_DevType);"
    "CREATE INDEX iViewDevRep ON cliNormbookView(ID_DevRep);"
    "CREATE INDEX iViewRepCath ON cliNormbookView(ID_RepCath);"
    "CREATE INDEX iViewCrewGrade ON cliNormbookView(ID_Crew, Cathegory);"
    "CREATE INDEX iDevRepKind ON cliDevRep(IRep);"
    "CREATE INDEX iCrewListFund ON cliCrewList(IDayFundNom);";

// The insert trigger uses left joins, so a norm whose equipment, crew or department is absent
// still gets its view row, with nulls for the names. Cascading deletes fire the delete trigger
// too, so removing a department also clears its norms from the view. The update triggers fire only
// for statements that set the listed columns.
const char* const kTriggers =
    // a new grade norm writes its view row with the names of all its owners
    "CREATE TRIGGER tRepCathIns AFTER INSERT ON cliRepCath BEGIN "
    " INSERT INTO cliNormbookView(Name_Depart, Name_Crew, Naimen_DevType, Name_DevType, Name_Reps, Cathegory, Value,"
    "   ID_Depart, ID_Crew, ID_DevType, ID_DevRep, ID_RepCath)"
    " SELECT d.Name_Depart, c.Name_Crew, t.Naimen, t.Name_DevType, r.Name_Reps, NEW.NumCathegory, round(NEW.Value, 2),"
    "   c.IDepart, t.ICrew, r.IDevType, r.ID_DevRep, NEW.ID_RepCath"
    " FROM cliDevRep r LEFT JOIN cliDevType t ON t.ID_DevType = r.IDevType"
    "   LEFT JOIN cliCrew c ON c.ID_Crew = t.ICrew LEFT JOIN cliDepart d ON d.ID_Depart = c.IDepart"
    " WHERE r.ID_DevRep = NEW.IDevRep; END;"
    "CREATE TRIGGER tRepCathDel AFTER DELETE ON cliRepCath BEGIN "
    " DELETE FROM cliNormbookView WHERE ID_RepCath = OLD.ID_RepCath; END;"
    "CREATE TRIGGER tRepCathUpd AFTER UPDATE OF NumCathegory, Value ON cliRepCath BEGIN "
    " UPDATE cliNormbookView SET Cathegory = NEW.NumCathegory, Value = round(NEW.Value, 2)"
    " WHERE ID_RepCath = NEW.ID_RepCath; END;"
    "CREATE TRIGGER tDepartUpd AFTER UPDATE OF Name_Depart ON cliDepart BEGIN "
    " UPDATE cliNormbookView SET Name_Depart = NEW.Name_Depart WHERE ID_Depart = NEW.ID_Depart; END;"
    "CREATE TRIGGER tCrewUpd AFTER UPDATE OF Name_Crew ON cliCrew BEGIN "
    " UPDATE cliNormbookView SET Name_Crew = NEW.Name_Crew WHERE ID_Crew = NEW.ID_Crew; END;"
    "CREATE TRIGGER tDevTypeUpd AFTER UPDATE OF Name_DevType, Naimen ON cliDevType BEGIN "
    " UPDATE cliNormbookView SET Name_DevType = NEW.Name_DevType, Naimen_DevType = NEW.Naimen"
    " WHERE ID_DevType = NEW.ID_DevType; END;"
    "CREATE TRIGGER tDevRepUpd AFTER UPDATE OF Name_Reps ON cliDevRep BEGIN "
    " UPDATE cliNormbookView SET Name_Reps = NEW.Name_Reps WHERE ID_DevRep = NEW.ID_DevRep; END;";

// Has to agree with the bind calls in CopyRows, which store Decimal and DateTime values as
// doubles.
const char* SqlType(nb::FieldType t) {
    switch (t) {
    case nb::FieldType::Integer:
    case nb::FieldType::Smallint: return "INTEGER";
    case nb::FieldType::Text: return "TEXT";
    case nb::FieldType::Decimal:
    case nb::FieldType::DateTime: return "REAL";
    }
    return "";
}

// Copies every stored row of `t` (all masters, stored order) into its SQLite table.
void CopyRows(sqlite3* db, nb::Table& t) {
    // Names no columns, so values go in by position: this relies on the table having been created
    // with its fields in the same order. Three fields give "VALUES(?,?,?)".
    std::string sql = "INSERT INTO " + t.Name() + " VALUES(";
    for (int i = 0; i < t.FieldCount(); ++i) sql += i ? ",?" : "?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    Check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), sql.c_str());
    // Walks a cursor of its own, so the position of the table itself is left alone.
    auto c = t.CloneCursor();
    c->SetIndexFieldNames("");
    for (c->First(); !c->Eof(); c->Next()) {
        for (int i = 0; i < c->FieldCount(); ++i) {
            nb::Field f = c->Fields(i);
            int col = i + 1;
            if (f.IsNull()) {
                // Needed on every null, because bindings survive a reset and the value of the
                // previous row would be stored again.
                sqlite3_bind_null(st, col);
                continue;
            }
            switch (f.Type()) {
            case nb::FieldType::Integer:
            case nb::FieldType::Smallint: sqlite3_bind_int64(st, col, f.AsInt64()); break;
            case nb::FieldType::Decimal:
            case nb::FieldType::DateTime: sqlite3_bind_double(st, col, f.AsFloat()); break;
            case nb::FieldType::Text: {
                std::string s = f.AsString();
                sqlite3_bind_text(st, col, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        Check(db, sqlite3_step(st), "copy row");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

}   // namespace

void PrepareConnection(sqlite3* db) {
    // Collations and the foreign key switch belong to the connection, not to the database file, so
    // every new connection has to set both.
    Check(db, sqlite3_create_collation_v2(db, "RU", SQLITE_UTF8, nullptr, CollateRu, nullptr), "collation");
    Check(db, sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr), "foreign keys");
}

std::unique_ptr<SqliteDb> BuildSqliteFrom(nb::TDM& dm) {
    auto db = std::make_unique<SqliteDb>();
    for (const TableSql& ts : Layout()) {
        nb::Table* t = dm.TableByName(ts.table);
        std::string sql = std::string("CREATE TABLE ") + ts.table + "(";
        for (int i = 0; i < t->FieldCount(); ++i) {
            const nb::FieldDef& d = t->Def(i);
            if (i) sql += ", ";
            sql += d.name;
            // This form makes the column an alias of SQLite's rowid, so key lookups need no index
            // of their own. The view table has a null key, which is why that is tested before the
            // comparison.
            if (ts.key && d.name == ts.key) {
                sql += " INTEGER PRIMARY KEY";
                continue;
            }
            sql += " ";
            sql += SqlType(d.type);
            // For ICrew in cliDevType this gives "ICrew INTEGER REFERENCES cliCrew(ID_Crew) ON
            // DELETE CASCADE".
            for (const auto& [col, parent] : ts.refs)
                if (d.name == col) sql += std::string(" REFERENCES ") + parent + " ON DELETE CASCADE";
        }
        sql += ")";
        db->Exec(sql.c_str());
    }
    // The copy is checked for its references once at the end, not row by row.
    db->Exec("PRAGMA foreign_keys = OFF");
    // SQLite ignores the foreign key switch inside a transaction, so it is turned off before this
    // line and on again after the commit.
    db->Exec("BEGIN");
    for (const TableSql& ts : Layout()) CopyRows(db->get(), *dm.TableByName(ts.table));
    db->Exec("COMMIT");
    db->Exec(kIndexes);
    // Must follow the copy: the view table is copied with its own rows, and an active insert
    // trigger would add a second view row for each norm.
    db->Exec(kTriggers);
    db->Exec("PRAGMA foreign_keys = ON");
    // The check yields one row per broken reference, so a sound copy counts 0.
    if (db->QueryInt("SELECT count(*) FROM pragma_foreign_key_check") != 0)
        throw std::runtime_error("the copied plant breaks a reference");
    // Comes last, because the planner's statistics describe the rows and indexes present when it
    // runs.
    db->Exec("ANALYZE");
    return db;
}

// The clone includes indexes, triggers and statistics. The collation is not part of the pages; the
// new connection got it from its constructor.
std::unique_ptr<SqliteDb> CopySqlite(const SqliteDb& tmpl) {
    auto db = std::make_unique<SqliteDb>();
    sqlite3_backup* b = sqlite3_backup_init(db->get(), "main", tmpl.get(), "main");
    if (!b) Check(db->get(), sqlite3_errcode(db->get()), "backup");
    // A page count of -1 copies everything in one step. A fatal error in it is returned by the
    // finish call, which also frees the backup object.
    sqlite3_backup_step(b, -1);
    Check(db->get(), sqlite3_backup_finish(b), "backup");
    return db;
}

}   // namespace bench
