// The floor for the store: the same SQL work as the program's import, re-import and listing,
// written directly against SQLite with statements prepared once and no Qt. Run by hand, each
// step in its own process so that its peak memory is its own:
//   bench_sqlite_floor import <rows.db> <out.db>   writes the contacts and rows of rows.db into
//                                                  a fresh copy of the template
//   bench_sqlite_floor reimport <rows.db> <db>     looks every contact of rows.db up by name in
//                                                  db and reads its rows back (writes nothing)
//   bench_sqlite_floor list <db>                   reads every row of the listing query
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#ifndef CONTACTS_DB_TEMPLATE
#error "the template's path is given by the build"
#endif

namespace {

struct Row
{
    // Entity kind as stored in the type column of table data.
    int type = 0;
    std::string srcId;
    // Index 0 holds data1; readRow fills the array from columns 4 to 17 and import binds it to
    // parameters 4 to 17.
    std::string values[14]; // data1 .. data14
    // An empty string here is bound as SQL NULL on import.
    std::string blob;       // data15
};

struct Contact
{
    std::string srcId;
    std::string fullName;
    // Rows of this contact in listing order; readAll appends them while the contact_id stays the
    // same.
    std::vector<Row> rows;
};

void check(sqlite3 *db, int rc, const char *what)
{
    // SQLITE_ROW and SQLITE_DONE count as success, so the same check serves calls that return OK
    // and calls that return step results. Any other code ends the process with exit status 1.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

sqlite3 *open(const char *path)
{
    sqlite3 *db = nullptr;
    // READWRITE without CREATE means the file must already exist, which is why import copies the
    // template before opening. NOMUTEX drops SQLite's per-connection locking, because each
    // connection is used from one thread only.
    check(db, sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), "open");
    return db;
}

sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    // The SQL text itself is the label, so a prepare error names the statement that failed.
    check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), sql);
    return stmt;
}

std::string text(sqlite3_stmt *stmt, int column)
{
    // sqlite3_column_text is called before sqlite3_column_bytes so the byte count refers to the
    // text form. The explicit length keeps any embedded NUL bytes.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    // A NULL column comes back as a null pointer and becomes an empty string, so NULL and '' read
    // the same.
    return p ? std::string(p, size_t(sqlite3_column_bytes(stmt, column))) : std::string();
}

std::string blob(sqlite3_stmt *stmt, int column)
{
    const auto *p = static_cast<const char *>(sqlite3_column_blob(stmt, column));
    // A zero-length blob also yields a null pointer here, so it reads the same as NULL.
    return p ? std::string(p, size_t(sqlite3_column_bytes(stmt, column))) : std::string();
}

// The listing query of the program, every column read into memory.
const char *kListing = "select d._id,d.type,d.contact_id,d.src_id,d.data1,d.data2,d.data3,d.data4,d.data5,"
                       "d.data6,d.data7,d.data8,d.data9,d.data10,d.data11,d.data12,d.data13,d.data14,"
                       "d.data15,c.full_name,c.src_id from data as d inner join contact as c on "
                       "d.contact_id=c._id order by contact_id asc";

// The columns of table data from _id on, as "select d.*" and "select *" give them.
Row readRow(sqlite3_stmt *stmt)
{
    Row row;
    // Column 0 (_id) and column 2 (contact_id) are not copied; import assigns new ids, and readAll
    // reads contact_id itself to group rows.
    row.type = sqlite3_column_int(stmt, 1);
    row.srcId = text(stmt, 3);
    for (int i = 0; i < 14; ++i)
        row.values[i] = text(stmt, 4 + i);
    row.blob = blob(stmt, 18);
    return row;
}

std::vector<Contact> readAll(sqlite3 *db)
{
    std::vector<Contact> contacts;
    sqlite3_stmt *stmt = prepare(db, kListing);
    // -1 never matches a rowid the listing returns, so the first row always opens a new contact.
    long long current = -1;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const long long id = sqlite3_column_int64(stmt, 2);
        // Grouping by a change of contact_id is correct only because the listing is ordered by
        // contact_id; without that order, one contact would be split into several entries.
        if (id != current) {
            // Column 20 is c.src_id and column 19 is c.full_name, matching the member order srcId,
            // fullName.
            contacts.push_back(Contact{text(stmt, 20), text(stmt, 19), {}});
            current = id;
        }
        contacts.back().rows.push_back(readRow(stmt));
    }
    // The loop ends on the first code that is not SQLITE_ROW. DONE passes the check, and an error
    // ends the process.
    check(db, rc, "listing");
    sqlite3_finalize(stmt);
    return contacts;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so this is whole MiB, rounded down.
    return usage.ru_maxrss / 1024;
}

void copyFile(const char *from, const char *to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    // The template is copied byte for byte into the output path, truncating any earlier file, so
    // every import starts from the same empty schema.
    out << in.rdbuf();
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "import" && argc == 4) {
        sqlite3 *src = open(argv[2]);
        // The rows are loaded and the source is closed before the clock starts, so the timing
        // covers only the writes.
        const std::vector<Contact> contacts = readAll(src);
        sqlite3_close(src);
        copyFile(CONTACTS_DB_TEMPLATE, argv[3]);
        // This is the peak after the rows were loaded into memory; the final report prints it as
        // the memory taken by the rows themselves.
        const long before = peakMiB();
        const auto start = std::chrono::steady_clock::now();
        sqlite3 *db = open(argv[3]);
        // The three statements are prepared once and reused for every contact through reset and
        // rebind; this reuse is the point of this measurement.
        sqlite3_stmt *lookup = prepare(db, "select _id,src_id from contact where full_name = ? collate nocase limit 1");
        sqlite3_stmt *contact = prepare(db, "insert into contact(src_id,full_name) values(?,?)");
        sqlite3_stmt *data = prepare(db, "insert into data(contact_id,type,src_id,data1,data2,data3,data4,data5,"
                                         "data6,data7,data8,data9,data10,data11,data12,data13,data14,data15) "
                                         "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        // One explicit transaction around all inserts, as the program does, so there is no commit
        // per row.
        check(db, sqlite3_exec(db, "begin", nullptr, nullptr, nullptr), "begin");
        for (const Contact &c : contacts) {
            // SQLITE_STATIC is valid because the strings belong to the const vector contacts,
            // which outlives every step.
            sqlite3_bind_text(lookup, 1, c.fullName.data(), int(c.fullName.size()), SQLITE_STATIC);
            // The lookup is stepped only for its cost, as the import pays it for each contact. Its
            // row is never read, and every contact is inserted as new.
            check(db, sqlite3_step(lookup), "lookup");
            // reset lets the statement run again for the next contact; the bound value is replaced
            // on the next bind.
            sqlite3_reset(lookup);
            // src_id is written as an empty string for every contact.
            sqlite3_bind_text(contact, 1, "", 0, SQLITE_STATIC);
            sqlite3_bind_text(contact, 2, c.fullName.data(), int(c.fullName.size()), SQLITE_STATIC);
            check(db, sqlite3_step(contact), "contact");
            sqlite3_reset(contact);
            // Takes the rowid of the contact row just inserted, so its data rows point at it. This
            // is valid only because no other insert runs on this connection in between.
            const long long id = sqlite3_last_insert_rowid(db);
            for (const Row &r : c.rows) {
                sqlite3_bind_int64(data, 1, id);
                sqlite3_bind_int(data, 2, r.type);
                sqlite3_bind_text(data, 3, r.srcId.data(), int(r.srcId.size()), SQLITE_STATIC);
                for (int i = 0; i < 14; ++i)
                    sqlite3_bind_text(data, 4 + i, r.values[i].data(), int(r.values[i].size()), SQLITE_STATIC);
                // An empty blob is stored as NULL, as blob() reads NULL back as empty.
                if (r.blob.empty())
                    sqlite3_bind_null(data, 18);
                else
                    sqlite3_bind_blob(data, 18, r.blob.data(), int(r.blob.size()), SQLITE_STATIC);
                check(db, sqlite3_step(data), "data");
                sqlite3_reset(data);
            }
        }
        check(db, sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), "commit");
        sqlite3_finalize(lookup);
        sqlite3_finalize(contact);
        sqlite3_finalize(data);
        sqlite3_close(db);
        std::printf("floor import: %zu contacts %.3f s, peak %ld MiB (rows in memory: %ld MiB)\n", contacts.size(),
                    seconds(start), peakMiB(), before);
        return 0;
    }
    if (mode == "reimport" && argc == 4) {
        sqlite3 *src = open(argv[2]);
        const std::vector<Contact> contacts = readAll(src);
        sqlite3_close(src);
        // No template copy here: reimport reads an existing database and writes nothing.
        const long before = peakMiB();
        const auto start = std::chrono::steady_clock::now();
        sqlite3 *db = open(argv[3]);
        sqlite3_stmt *lookup = prepare(db, "select _id,src_id from contact where full_name = ? collate nocase limit 1");
        sqlite3_stmt *rows = prepare(db, "select * from data where contact_id=?");
        // A single read transaction keeps one snapshot and lock for all the lookups, instead of
        // one implicit transaction per statement.
        check(db, sqlite3_exec(db, "begin", nullptr, nullptr, nullptr), "begin");
        size_t read = 0;
        for (const Contact &c : contacts) {
            sqlite3_bind_text(lookup, 1, c.fullName.data(), int(c.fullName.size()), SQLITE_STATIC);
            // Contacts whose name is not found are skipped, and their rows are not read.
            if (sqlite3_step(lookup) == SQLITE_ROW) {
                // Column 0 of the lookup is contact._id. It is read while the lookup is still on
                // its row, before the lookup is reset below.
                sqlite3_bind_int64(rows, 1, sqlite3_column_int64(lookup, 0));
                std::vector<Row> stored;
                while (sqlite3_step(rows) == SQLITE_ROW)
                    stored.push_back(readRow(rows));
                // The rows statement is reset after being drained to SQLITE_DONE, so it can be
                // bound for the next contact.
                sqlite3_reset(rows);
                // Only the count is kept; the rows are discarded, but they have been fully copied
                // into memory, as the program's re-import does.
                read += stored.size();
            }
            sqlite3_reset(lookup);
        }
        check(db, sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), "commit");
        sqlite3_finalize(lookup);
        sqlite3_finalize(rows);
        sqlite3_close(db);
        std::printf("floor reimport: %zu contacts, %zu rows read %.3f s, peak %ld MiB (rows in memory: %ld MiB)\n",
                    contacts.size(), read, seconds(start), peakMiB(), before);
        return 0;
    }
    if (mode == "list" && argc == 3) {
        // In list mode the clock starts before open, so the figure includes opening the database
        // as well as reading the listing.
        const auto start = std::chrono::steady_clock::now();
        sqlite3 *db = open(argv[2]);
        const std::vector<Contact> contacts = readAll(db);
        sqlite3_close(db);
        std::printf("floor list: %zu contacts %.3f s, peak %ld MiB\n", contacts.size(), seconds(start), peakMiB());
        return 0;
    }
    std::fprintf(stderr, "usage: %s import <rows.db> <out.db> | reimport <rows.db> <db> | list <db>\n", argv[0]);
    // Exit status 2 marks wrong arguments, apart from the status 1 that check gives on SQLite
    // errors.
    return 2;
}
