#include "hub/store_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "hub_test_util.h"
#include "log_capture.h"

namespace orlix::hub {
namespace {

using namespace std::chrono_literals;

// Log lines of the hub that contain `text`.
std::size_t linesWith(const test::LogCapture& log, const std::string& text) {
    const auto lines = log.of(log::kHub);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
}

std::string allLines(const test::LogCapture& log) {
    std::string s;
    for (const std::string& l : log.all()) s += l + "\n";
    return s;
}

const std::int64_t kT0 = test::utcUs(2025, 3, 10, 6);

// A cluster of its own with the hub's tables in database "hub": the
// tests below stop it.
struct OwnDatabase {
    OwnDatabase() {
        if (!pg.ok() || !pg.createDatabase("hub")) return;
        PgConnection db(pg.url("hub"));
        ready = db.ok() && ensureSchema(db).ok && SampleStore(db).siteId("one") == 1;
    }
    test::PgCluster pg;
    bool ready = false;
};

TEST(StoreWriter, ManyThreadsSubmitAndFlushWritesEverythingOnce) {
    const std::string url = test::freshHubDatabase();
    ASSERT_FALSE(url.empty()) << test::sharedCluster().error();
    PgConnection db(url);
    SampleStore sites(db);
    WriterOptions options;
    options.conninfo = url;
    options.batchRows = 1000;
    options.batchAge = 60s;  // only full batches and flush() send
    StoreWriter writer(options);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        const std::int32_t site = *sites.siteId("site" + std::to_string(k));
        threads.emplace_back([&writer, site] {
            for (int i = 0; i < 2500; ++i) writer.submit(test::sampleAt(site, kT0 + i * test::kStepUs));
            for (int i = 0; i < 5; ++i) writer.submit(FaultEvent{site, kT0 + i * test::kStepUs, "Err", "E" + std::to_string(i)});
        });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(writer.flush(60s));
    WriterCounters c = writer.counters();
    EXPECT_EQ(c.samples.received, 10'000u);
    EXPECT_EQ(c.samples.stored, 10'000u);
    EXPECT_EQ(c.samples.waiting, 0u);
    EXPECT_EQ(c.faults.stored, 20u);
    EXPECT_TRUE(c.connected);
    EXPECT_EQ(test::queryNumber(db, "SELECT count(*) FROM samples"), 10'000);
    EXPECT_EQ(test::queryNumber(db, "SELECT sum(n) FROM summaries_5min"), 10'000);
    EXPECT_EQ(test::queryNumber(db, "SELECT count(*) FROM faults"), 20);

    // Delivered again: skipped and counted as such.
    for (int i = 0; i < 100; ++i) writer.submit(test::sampleAt(*sites.siteId("site0"), kT0 + i * test::kStepUs));
    ASSERT_TRUE(writer.flush(60s));
    c = writer.counters();
    EXPECT_EQ(c.samples.stored, 10'000u);
    EXPECT_EQ(c.samples.duplicates, 100u);
    EXPECT_EQ(test::queryNumber(db, "SELECT sum(n) FROM summaries_5min"), 10'000);
}

TEST(StoreWriter, ABatchGoesOutOnceItsOldestRowHasWaited) {
    const std::string url = test::freshHubDatabase();
    ASSERT_FALSE(url.empty());
    WriterOptions options;
    options.conninfo = url;
    options.batchAge = 100ms;
    StoreWriter writer(options);
    writer.submit(test::sampleAt(1, kT0));
    EXPECT_TRUE(test::waitUntil([&] { return writer.counters().samples.stored == 1; }, 20s));
}

TEST(StoreWriter, AnOutageLosesNothingAndStoresEverySampleOnce) {
    OwnDatabase own;
    ASSERT_TRUE(own.ready) << own.pg.error();
    test::LogCapture log;
    WriterOptions options;
    options.conninfo = own.pg.url("hub");
    options.batchAge = 50ms;
    StoreWriter writer(options);
    for (int i = 0; i < 500; ++i) writer.submit(test::sampleAt(1, kT0 + i * test::kStepUs));
    ASSERT_TRUE(writer.flush(30s));

    ASSERT_TRUE(own.pg.stop());
    for (int i = 500; i < 1000; ++i) writer.submit(test::sampleAt(1, kT0 + i * test::kStepUs));
    for (int i = 0; i < 100; ++i) writer.submit(test::sampleAt(1, kT0 + i * test::kStepUs));
    writer.submit(FaultEvent{1, kT0, "Err", "while away"});
    ASSERT_TRUE(test::waitUntil([&] { return linesWith(log, " lost: ") == 1; })) << allLines(log);
    EXPECT_FALSE(writer.flush(300ms));
    WriterCounters c = writer.counters();
    EXPECT_EQ(c.samples.waiting, 600u);
    EXPECT_FALSE(c.connected);

    ASSERT_TRUE(own.pg.start()) << own.pg.error();
    ASSERT_TRUE(writer.flush(30s)) << allLines(log);
    c = writer.counters();
    EXPECT_EQ(c.samples.stored, 1000u);
    EXPECT_EQ(c.samples.duplicates, 100u);
    EXPECT_EQ(c.samples.dropped, 0u);
    EXPECT_EQ(c.faults.stored, 1u);
    PgConnection db(own.pg.url("hub"));
    EXPECT_EQ(test::queryNumber(db, "SELECT count(DISTINCT t) FROM samples"), 1000);
    EXPECT_EQ(test::queryNumber(db, "SELECT sum(n) FROM summaries_5min"), 1000);
    // Started, gone once, back once, nothing in between.
    EXPECT_EQ(linesWith(log, " lost: "), 1u) << allLines(log);
    EXPECT_EQ(linesWith(log, " is back after "), 1u) << allLines(log);
    EXPECT_EQ(log.of(log::kHub).size(), 3u) << allLines(log);
}

TEST(StoreWriter, AFullQueueDropsNewRowsAndSaysSoOnce) {
    OwnDatabase own;
    ASSERT_TRUE(own.ready) << own.pg.error();
    ASSERT_TRUE(own.pg.stop());
    test::LogCapture log;
    WriterOptions options;
    // The server trusts everyone; the password is here to be kept out of
    // the log.
    options.conninfo = "postgresql://orlix:hunter2@127.0.0.1:" + std::to_string(own.pg.port()) + "/hub";
    options.maxWaitingSamples = 100;
    options.batchAge = 20ms;
    options.retryInterval = 200ms;
    StoreWriter writer(options);
    int taken = 0;
    for (int i = 0; i < 150; ++i) taken += writer.submit(test::sampleAt(1, kT0 + i * test::kStepUs)) ? 1 : 0;
    EXPECT_EQ(taken, 100);
    WriterCounters c = writer.counters();
    EXPECT_EQ(c.samples.received, 150u);
    EXPECT_EQ(c.samples.dropped, 50u);
    EXPECT_EQ(c.samples.waiting, 100u);
    ASSERT_TRUE(test::waitUntil([&] { return linesWith(log, "cannot be reached") == 1; })) << allLines(log);

    ASSERT_TRUE(own.pg.start()) << own.pg.error();
    ASSERT_TRUE(writer.flush(30s)) << allLines(log);
    EXPECT_EQ(writer.counters().samples.stored, 100u);
    ASSERT_TRUE(test::waitUntil([&] { return linesWith(log, "50 samples were dropped") == 1; })) << allLines(log);
    EXPECT_EQ(linesWith(log, "sample queue full: 100 samples"), 1u) << allLines(log);
    EXPECT_EQ(linesWith(log, "cannot be reached"), 1u) << allLines(log);
    const std::string shown = "127.0.0.1:" + std::to_string(own.pg.port()) + "/hub";
    EXPECT_EQ(linesWith(log, shown), 3u) << allLines(log);  // unreachable, full, back
    EXPECT_EQ(allLines(log).find("hunter2"), std::string::npos) << allLines(log);
}

TEST(StoreWriter, ABatchTheDatabaseCannotTakeWaitsAndIsTriedAgain) {
    const std::string url = test::freshDatabase();  // no tables yet
    ASSERT_FALSE(url.empty());
    test::LogCapture log;
    WriterOptions options;
    options.conninfo = url;
    options.batchAge = 20ms;
    options.retryInterval = 100ms;
    StoreWriter writer(options);
    for (int i = 0; i < 10; ++i) writer.submit(test::sampleAt(1, kT0 + i * test::kStepUs));
    ASSERT_TRUE(test::waitUntil([&] { return linesWith(log, "\"samples\" does not exist") == 1; })) << allLines(log);
    std::this_thread::sleep_for(300ms);  // tried again meanwhile
    EXPECT_EQ(writer.counters().samples.waiting, 10u);

    PgConnection db(url);
    ASSERT_TRUE(ensureSchema(db).ok);
    ASSERT_TRUE(writer.flush(30s));
    EXPECT_EQ(writer.counters().samples.stored, 10u);
    EXPECT_EQ(linesWith(log, "\"samples\" does not exist"), 1u) << allLines(log);
}

TEST(StoreWriter, StoppingSaysWhatWasNotWritten) {
    test::LogCapture log;
    WriterOptions options;
    options.conninfo = "postgresql://orlix@127.0.0.1:" + std::to_string(test::pgcluster::freePort()) + "/hub";
    options.batchAge = 10ms;
    StoreWriter writer(options);
    for (int i = 0; i < 5; ++i) writer.submit(test::sampleAt(1, kT0 + i * test::kStepUs));
    writer.submit(FaultEvent{1, kT0, "Err", "x"});
    EXPECT_FALSE(writer.flush(100ms));
    writer.stop();
    EXPECT_FALSE(writer.submit(test::sampleAt(1, kT0)));
    const WriterCounters c = writer.counters();
    EXPECT_EQ(c.samples.dropped, 6u);
    EXPECT_EQ(c.samples.waiting, 0u);
    EXPECT_EQ(c.faults.dropped, 1u);
    EXPECT_EQ(linesWith(log, "stopped with 5 samples and 1 faults not written"), 1u) << allLines(log);
}

}  // namespace
}  // namespace orlix::hub
