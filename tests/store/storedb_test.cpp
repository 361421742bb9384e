// The store's database side against a real PostgreSQL server started by the
// test (tests/common/postgres.h).
#include <gtest/gtest.h>

#include "postgres.h"
#include "storedb.h"

namespace {

// An interval payload with every key the Interval kind asks for; ARowSentAgainIsStoredOnce reads
// back its leq_db, energy_pa2s and readings unchanged and finds events, given as 1, not stored as
// NULL.
const std::string kInterval =
    R"({"start_utc":"2026-12-15T10:26:00.000Z","end_utc":"2026-12-15T10:27:00.000Z",)"
    R"("duration_s":60.000,"coverage_pct":100.0,"leq_db":77.4,"lmax_db":90.0,"lmin_db":50.0,)"
    R"("l10_db":70.0,"l50_db":70.0,"l90_db":50.0,"lpeak_db":101.3,"le_db":95.2,"readings":600,)"
    R"("under":0,"over":0,"valid_s":60.000,"energy_pa2s":1.31442,"above_s":6.000,"events":1,)"
    R"("rolling_leq_db":76.1})";

// One server for the suite (initdb takes seconds), a database per test.
class StoreDbTest : public testing::Test {
protected:
    // Starts one server for all tests only when it is installed; otherwise server stays null and
    // SetUp skips each test.
    static void SetUpTestSuite()
    {
        if (PostgresServer::Available()) {
            server = new PostgresServer;
            server->start();
        }
    }
    // Deleting a null pointer does nothing, so this also holds when no server was made.
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "PostgreSQL's server is not installed (postgresql-15)";
        // The function-static counter gives every test a database of its own on the shared server:
        // store_db_1 for the first test, store_db_2 for the next, so no test sees another's rows.
        static int databases = 0;
        database = "store_db_" + std::to_string(++databases);
        ASSERT_TRUE(server->createDatabase(database)) << server->log();
        conninfo = server->conninfo(database);
    }
    // Runs SQL on this test's database through the server helper, beside the StoreDb under test.
    std::string query(const std::string &sql) { return server->query(sql, database); }

    // A parse failure here is only a nonfatal expectation, so the test goes on with r as
    // ParseStoreRow left it.
    StoreRow row(StoreKind kind, const std::string &payload)
    {
        StoreRow r;
        std::string error;
        EXPECT_TRUE(ParseStoreRow(kind, payload, &r, &error)) << error;
        return r;
    }

    static PostgresServer *server;
    std::string database, conninfo;
};

PostgresServer *StoreDbTest::server = nullptr;

TEST_F(StoreDbTest, CreatesTheSchemaOnceAndRefusesANewerOne)
{
    StoreDb db;
    std::string error;
    ASSERT_TRUE(db.open(conninfo, &error)) << error;
    EXPECT_EQ(db.databaseVersion(), StoreDb::SchemaVersion());
    db.close();
    // Opening again must succeed without migrating, so the schema_version count below still equals
    // SchemaVersion.
    ASSERT_TRUE(db.open(conninfo, &error)) << error; // nothing left to migrate
    EXPECT_EQ(query("SELECT count(*) FROM schema_version"),
              std::to_string(StoreDb::SchemaVersion()));
    // The intervals table holds the files' columns under their names.
    EXPECT_EQ(query("SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM "
                    "information_schema.columns WHERE table_name = 'intervals'"),
              "meter,start_utc,end_utc,duration_s,coverage_pct,leq_db,lmax_db,lmin_db,l10_db,"
              "l50_db,l90_db,lpeak_db,le_db,readings,under,over,valid_s,energy_pa2s,above_s,"
              "events,rolling_leq_db,stored_at");
    db.close();

    // A version one above the program's makes the next open fail with an error naming the newer
    // schema and leaves the StoreDb closed.
    query("INSERT INTO schema_version (version) VALUES (" +
          std::to_string(StoreDb::SchemaVersion() + 1) + ")");
    EXPECT_FALSE(db.open(conninfo, &error));
    EXPECT_NE(error.find("newer than this program's"), std::string::npos) << error;
    EXPECT_FALSE(db.isOpen());
}

TEST_F(StoreDbTest, ARowSentAgainIsStoredOnce)
{
    StoreDb db;
    std::string error;
    ASSERT_TRUE(db.open(conninfo, &error)) << error;
    const StoreRow r = row(StoreKind::Interval, kInterval);
    // The same row twice under orvel/a/m1 leaves one row, while the same figures under orvel/a/m2
    // are a row of their own, so the count is 2.
    ASSERT_TRUE(db.store("orvel/a/m1", r, &error)) << error;
    ASSERT_TRUE(db.store("orvel/a/m1", r, &error)) << error;
    ASSERT_TRUE(db.store("orvel/a/m2", r, &error)) << error;
    EXPECT_EQ(query("SELECT count(*) FROM intervals"), "2");
    EXPECT_EQ(query("SELECT leq_db || ' ' || energy_pa2s || ' ' || readings || ' ' || "
                    "(events IS NULL) || ' ' || (start_utc = '2026-12-15 10:26:00Z') FROM "
                    "intervals WHERE meter = 'orvel/a/m1'"),
              "77.4 1.31442 600 false true");

    // A day row with levening_db and lden_db null; stored twice under one meter it also leaves one
    // row.
    const std::string day = R"({"date":"2026-12-15","timezone":"Europe/Rome","lday_db":70.0,)"
                            R"("levening_db":null,"lnight_db":50.0,"lden_db":null,)"
                            R"("day_s":43200.000,"evening_s":0.000,"night_s":1800.000})";
    ASSERT_TRUE(db.store("orvel/a/m1", row(StoreKind::Day, day), &error)) << error;
    ASSERT_TRUE(db.store("orvel/a/m1", row(StoreKind::Day, day), &error)) << error;
    EXPECT_EQ(query("SELECT count(*) FROM days"), "1");
}

TEST_F(StoreDbTest, KeepsEachStatusChange)
{
    StoreDb db;
    std::string error;
    ASSERT_TRUE(db.open(conninfo, &error)) << error;
    // Five reports, online, online, offline, offline, online, keep only the three changes for m1;
    // m2's single report makes four rows in all.
    for (const char *s : {"online", "online", "offline", "offline", "online"})
        ASSERT_TRUE(db.storeStatus("orvel/a/m1", s, &error)) << error;
    ASSERT_TRUE(db.storeStatus("orvel/a/m2", "online", &error)) << error;
    EXPECT_EQ(query("SELECT string_agg(status, ',' ORDER BY changed_at) FROM statuses WHERE "
                    "meter = 'orvel/a/m1'"),
              "online,offline,online");
    EXPECT_EQ(query("SELECT count(*) FROM statuses"), "4");
}

// Values only the database can judge are the row's fault, not the
// database's: the message is rejected, not retried for ever.
TEST_F(StoreDbTest, ValuesTheDatabaseRefusesAreTheRowsFault)
{
    StoreDb db;
    std::string error;
    ASSERT_TRUE(db.open(conninfo, &error)) << error;
    std::string bad = kInterval;
    // Swaps the ten date characters of start_utc for a day its month does not have; the parse in
    // row() still accepts it, so only the database refuses the value.
    bad.replace(bad.find("2026-12-15T10:26"), 10, "2026-02-31");
    EXPECT_FALSE(db.store("orvel/a/m1", row(StoreKind::Interval, bad), &error));
    // dataFault marks the failure as the row's, and the connection stays open for the next
    // message.
    EXPECT_TRUE(db.dataFault()) << error;
    EXPECT_TRUE(db.isOpen());
    // A payload with an embedded NUL byte is kept whole: length 3, not cut at the NUL.
    ASSERT_TRUE(db.storeRejected("orvel/a/m1/interval", std::string("a\0b", 3), "why", &error))
        << error;
    EXPECT_EQ(query("SELECT length(payload) || ' ' || reason FROM rejected"), "3 why");

    // The database going away is no fault of the row.
    query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database +
          "' AND pid <> pg_backend_pid()");
    // With its backend ended by the test, the failure is the connection's: dataFault is false and
    // the StoreDb reports itself closed.
    EXPECT_FALSE(db.store("orvel/a/m1", row(StoreKind::Interval, kInterval), &error));
    EXPECT_FALSE(db.dataFault());
    EXPECT_FALSE(db.isOpen());
}

} // namespace
