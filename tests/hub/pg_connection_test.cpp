#include "hub/pg_connection.h"

#include <gtest/gtest.h>

#include "hub_test_util.h"

namespace orlix::hub {
namespace {

TEST(PgConnection, ShownNameNeverHoldsCredentials) {
    EXPECT_EQ(shownConnectionName("postgresql://bob:hunter2@db.example:6543/hub"), "db.example:6543/hub");
    EXPECT_EQ(shownConnectionName("host=10.0.0.5 port=5433 dbname=hub user=bob password=hunter2"), "10.0.0.5:5433/hub");
    // libpq's defaults: port 5432, the user's name as the database.
    EXPECT_EQ(shownConnectionName("postgresql://bob@127.0.0.1"), "127.0.0.1:5432/bob");
    // libpq's own message for this string would quote "hunter2".
    EXPECT_EQ(shownConnectionName("host=127.0.0.1 password=abc hunter2"), "(unreadable connection string)");
    PgConnection bad;
    EXPECT_FALSE(bad.connect("host=127.0.0.1 password=abc hunter2"));
    EXPECT_EQ(bad.error().find("hunter2"), std::string::npos) << bad.error();
}

TEST(PgConnection, RefusedConnectionSaysWhyWithoutThePassword) {
    const int port = test::pgcluster::freePort();
    PgConnection db("postgresql://orlix:hunter2@127.0.0.1:" + std::to_string(port) + "/hub");
    EXPECT_FALSE(db.ok());
    EXPECT_NE(db.error().find("Connection refused"), std::string::npos) << db.error();
    EXPECT_EQ(db.error().find("hunter2"), std::string::npos) << db.error();
    EXPECT_EQ(db.shownName(), "127.0.0.1:" + std::to_string(port) + "/hub");
    EXPECT_FALSE(db.exec("SELECT 1").ok());
}

TEST(PgConnection, StatementsCarryParametersAndServerErrors) {
    const std::string url = test::freshDatabase();
    ASSERT_FALSE(url.empty()) << test::sharedCluster().error();
    PgConnection db(url);
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_EQ(db.shownName(), "127.0.0.1:" + std::to_string(test::sharedCluster().port()) + url.substr(url.rfind('/')));

    const PgResult sum = db.exec("SELECT $1::bigint + 1, $2::text, NULL", {"9000000000", "grüße 'x'"});
    ASSERT_TRUE(sum.ok()) << sum.error();
    EXPECT_EQ(sum.number(0, 0), 9'000'000'001);
    EXPECT_EQ(sum.text(0, 1), "grüße 'x'");
    EXPECT_TRUE(sum.isNull(0, 2));

    const PgResult missing = db.exec("SELECT * FROM nowhere");
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.sqlState(), "42P01");
    EXPECT_NE(missing.error().find("relation \"nowhere\" does not exist"), std::string::npos) << missing.error();
    EXPECT_FALSE(isDataError(missing));
    const PgResult notNumber = db.exec("SELECT 'x'::integer");
    EXPECT_TRUE(isDataError(notNumber)) << notNumber.error();
    // A failed statement leaves the connection usable.
    EXPECT_TRUE(db.ok());
    EXPECT_TRUE(db.exec("SELECT 1").ok());
}

TEST(PgConnection, CopyAndTransactionsCommitOrRollBackWhole) {
    PgConnection db(test::freshDatabase());
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db.exec("CREATE TABLE t (a integer, b text)").ok());
    // More than one piece of COPY data.
    std::string rows;
    for (int i = 0; i < 60'000; ++i) rows += std::to_string(i) + "\tsome text to make it long\n";
    ASSERT_GT(rows.size(), 1'000'000u);
    {
        PgTransaction tx(db);
        const PgResult copied = db.copyIn("COPY t FROM STDIN", rows);
        ASSERT_TRUE(copied.ok()) << copied.error();
        EXPECT_EQ(copied.affected(), 60'000);
    }  // not committed
    EXPECT_EQ(test::queryNumber(db, "SELECT count(*) FROM t"), 0);
    {
        PgTransaction tx(db);
        ASSERT_TRUE(db.copyIn("COPY t FROM STDIN", rows).ok());
        EXPECT_TRUE(tx.commit().ok());
    }
    EXPECT_EQ(test::queryNumber(db, "SELECT count(*) FROM t"), 60'000);
    EXPECT_EQ(test::queryNumber(db, "SELECT sum(a) FROM t"), 59'999LL * 60'000 / 2);

    // Bad data fails the COPY, the transaction is not committed, the
    // connection goes on.
    {
        PgTransaction tx(db);
        const PgResult bad = db.copyIn("COPY t FROM STDIN", "1\tfine\nnot a number\tx\n");
        EXPECT_FALSE(bad.ok());
        EXPECT_EQ(bad.sqlState(), "22P02") << bad.error();
        EXPECT_FALSE(tx.commit().ok());
    }
    EXPECT_EQ(test::queryNumber(db, "SELECT count(*) FROM t"), 60'000);
}

TEST(PgConnection, NoticesAServerThatWentAwayAndConnectsAgain) {
    test::PgCluster pg;
    ASSERT_TRUE(pg.ok()) << pg.error();
    ASSERT_TRUE(pg.createDatabase("hub"));
    PgConnection db(pg.url("hub"));
    ASSERT_TRUE(db.ok()) << db.error();
    const std::uint64_t first = db.session();
    ASSERT_TRUE(pg.stop());
    EXPECT_FALSE(db.exec("SELECT 1").ok());
    EXPECT_FALSE(db.ok());
    EXPECT_FALSE(db.connect(pg.url("hub")));
    ASSERT_TRUE(pg.start()) << pg.error();
    ASSERT_TRUE(db.connect(pg.url("hub"))) << db.error();
    EXPECT_GT(db.session(), first);
    EXPECT_TRUE(db.exec("SELECT 1").ok());
}

}  // namespace
}  // namespace orlix::hub
