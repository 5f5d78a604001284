// orlix-record against a real broker and the simulated plant on a real
// pseudo-terminal: what it publishes, its status and last will, a broker
// that restarts under it, a login the broker refuses.
#ifdef ORLIX_RECORD_BIN
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "database/sample_database.h"
#include "mosquitto_broker.h"
#include "wait_until.h"
#include "sim/plant_capture.h"
#include "process.h"

namespace orlix {
namespace {

using namespace std::chrono_literals;

// The plant and the recorder both run 100 times faster than real time: a
// sample every 40 ms, a batch every 1.8 s, the first fault within seconds.
constexpr const char* kScale = "100";

class Plant {
public:
    Plant() : link_(test::tempPath("plant")), out_(test::tempPath("sim")) {
        pid_ = test::spawnProcess({ORLIX_PLANT_SIM_BIN, "--link", link_.string(), "--speed", kScale, "--seed", "5"},
                                  out_.string());
        for (int i = 0; i < 250 && !std::filesystem::is_symlink(link_); ++i) std::this_thread::sleep_for(20ms);
    }
    ~Plant() {
        ::kill(pid_, SIGTERM);
        test::waitForExit(pid_, 5s);
        std::filesystem::remove(out_);
    }
    std::string path() const { return link_.string(); }
    bool up() const { return std::filesystem::is_symlink(link_); }

private:
    std::filesystem::path link_, out_;
    pid_t pid_ = -1;
};

class Recorder {
public:
    explicit Recorder(std::vector<std::string> args) : err_(test::tempPath("rec.err")) {
        args.insert(args.begin(), ORLIX_RECORD_BIN);
        pid_ = test::spawnProcess(args, err_.string());
    }
    ~Recorder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            test::waitForExit(pid_, 5s);
        }
        std::filesystem::remove(err_);
    }
    // Sends `sig` and waits; the exit status, or -1.
    int stop(int sig = SIGTERM) {
        int status = -1;
        ::kill(pid_, sig);
        if (!test::waitForExit(pid_, 20s, &status)) status = -2;
        pid_ = -1;
        return status;
    }
    std::string log() const { return test::readWhole(err_); }
    void signal(int sig) { ::kill(pid_, sig); }

private:
    std::filesystem::path err_;
    pid_t pid_ = -1;
};

std::string writeMessages(const test::Subscriber& sub) {
    const auto path = test::tempPath("messages");
    std::ofstream f(path);
    for (const std::string& l : sub.lines()) f << l << "\n";
    return path.string();
}

// Records in a sample database (0 while there is none).
std::int64_t countRows(const std::filesystem::path& db) {
    const std::int64_t n = countRecords(db.string());
    return n < 0 ? 0 : n;
}

// Whole records in a capture that may still be written.
std::uint64_t capturedRecords(const std::filesystem::path& path) {
    CaptureReader r(false);
    if (r.open(path.string()) != CaptureReader::Open::Ok) return 0;
    CaptureRecord rec;
    while (r.next(rec) == CaptureReader::Next::Record) {
    }
    return r.recordCount();
}

test::RunResult checkJson(const std::string& messages, const std::string& db, bool faultsNeeded) {
    std::vector<std::string> args{ORLIX_PYTHON3, ORLIX_CHECK_SITE_JSON_PY, messages, db};
    if (faultsNeeded) args.push_back("--faults-needed");
    return test::runProgram(args);
}

// Samples and faults arrive as the documented JSON, every stored sample is
// published; status is "online" while recording and a retained "offline"
// after a clean stop, and the partial batch is stored at SIGTERM.
TEST(OrlixRecord, PublishesSamplesAndFaultsAsDocumentedAndStatusAroundARun) {
    test::MosquittoBroker broker;
    ASSERT_TRUE(broker.ok()) << broker.log();
    Plant plant;
    ASSERT_TRUE(plant.up());
    test::Subscriber sub(broker.port(), "plant/#", {"-T", "plant/s1/raw"});
    test::Subscriber raw(broker.port(), "plant/s1/raw");
    const auto db = test::tempPath("site.mdb");
    Recorder rec({"--port", plant.path(), "--db", db.string(), "--mqtt", broker.url("plant"), "--site", "s1",
                  "--time-scale", kScale});
    ASSERT_TRUE(sub.waitFor([&] { return !sub.on("plant/s1/faults").empty() && sub.on("plant/s1/sample").size() > 60; },
                            40s))
        << rec.log();
    EXPECT_EQ(sub.on("plant/s1/status").front(), "0 online");
    EXPECT_EQ(rec.stop(), 0) << rec.log();
    // The last word on the status topic is "offline" (a connection that
    // dropped on a loaded machine adds a last will and an "online" before it).
    EXPECT_TRUE(sub.waitFor([&] {
        const auto status = sub.on("plant/s1/status");
        return !status.empty() && status.back() == "0 offline";
    })) << ::testing::PrintToString(sub.on("plant/s1/status")) << rec.log();
    EXPECT_FALSE(raw.lines().empty()) << "the port's bytes were published";

    const std::string messages = writeMessages(sub);
    const test::RunResult check = checkJson(messages, db.string(), true);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // A late subscriber is told the site is offline.
    test::Subscriber late(broker.port(), "plant/s1/status");
    EXPECT_TRUE(late.waitFor([&] { return late.on("plant/s1/status") == std::vector<std::string>{"1 offline"}; }));
    EXPECT_NE(rec.log().find("stopped: "), std::string::npos) << rec.log();
    std::filesystem::remove(messages);
    std::filesystem::remove(db);
}

// A recorder killed where it stands: the broker publishes its last will.
TEST(OrlixRecord, LastWillSaysOfflineWhenTheRecorderIsKilled) {
    test::MosquittoBroker broker;
    ASSERT_TRUE(broker.ok());
    Plant plant;
    const auto db = test::tempPath("will.mdb");
    Recorder rec({"--port", plant.path(), "--db", db.string(), "--mqtt", broker.url("plant"), "--site", "w",
                  "--time-scale", kScale});
    test::Subscriber sub(broker.port(), "plant/w/status");
    ASSERT_TRUE(sub.waitFor([&] { return !sub.on("plant/w/status").empty(); })) << rec.log();
    EXPECT_EQ(sub.on("plant/w/status").back().substr(2), "online");
    rec.stop(SIGKILL);
    EXPECT_TRUE(sub.waitFor([&] { return sub.on("plant/w/status").back() == "0 offline"; }, 10s));
    test::Subscriber late(broker.port(), "plant/w/status");
    EXPECT_TRUE(late.waitFor([&] { return late.on("plant/w/status") == std::vector<std::string>{"1 offline"}; }));
    std::filesystem::remove(db);
}

// A refused login is one clear line, the password never shows, and the
// samples are still recorded; the right password from a file connects.
TEST(OrlixRecord, RefusedLoginKeepsRecordingLocallyAndNeverShowsThePassword) {
    test::MosquittoBroker broker(std::vector<test::MosquittoBroker::User>{{"rec", "right-Secret-1"}, {"viewer", "view-Secret-2"}},
                                 "user rec\ntopic readwrite plant/#\nuser viewer\ntopic read plant/#\n");
    ASSERT_TRUE(broker.ok()) << broker.log();
    Plant plant;
    const auto db = test::tempPath("auth.mdb");
    {
        Recorder rec({"--port", plant.path(), "--db", db.string(), "--mqtt",
                      broker.url("plant", "rec:wrong-Secret-9"), "--site", "a", "--time-scale", kScale, "--status"});
        // Two batches stored while the broker keeps refusing.
        ASSERT_TRUE(test::waitUntil([&] { return rec.log().find("refused the connection") != std::string::npos; }, 10s))
            << rec.log();
        const auto db2 = db;
        ASSERT_TRUE(test::waitUntil([&] { return countRows(db2) >= 90; }, 20s)) << rec.log();
        EXPECT_EQ(rec.stop(), 0);
        const std::string log = rec.log();
        EXPECT_EQ(log.find("wrong-Secret-9"), std::string::npos) << log;
        const std::regex refused("refused the connection: Connection Refused: not authorised");
        EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), refused), std::sregex_iterator()), 1)
            << log;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex("the database holds (\\d+) records"))) << log;
        EXPECT_GT(std::stoi(m[1]), 90);
    }
    const auto passwordFile = test::tempPath("password");
    std::ofstream(passwordFile) << "right-Secret-1\n";
    test::Subscriber sub(broker.port(), "plant/a/status", {"-u", "viewer", "-P", "view-Secret-2"});
    Recorder rec({"--port", plant.path(), "--db", db.string(), "--mqtt", broker.url("plant", "rec"), "--site", "a",
                  "--time-scale", kScale, "--mqtt-password-file", passwordFile.string()});
    EXPECT_TRUE(sub.waitFor([&] { return !sub.on("plant/a/status").empty(); })) << rec.log() << broker.log();
    EXPECT_EQ(rec.stop(), 0);
    EXPECT_EQ(rec.log().find("right-Secret-1"), std::string::npos);
    std::filesystem::remove(passwordFile);
    std::filesystem::remove(db);
}

// A CA, and a certificate for 127.0.0.1 signed by it, made with openssl.
bool makeCertificates(const std::filesystem::path& dir, const std::string& caName) {
    const std::string d = dir.string();
    const std::string cmd =
        "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=" +
        caName + " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1" +
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && openssl x509 -req -in server.csr -CA ca.crt" +
        " -CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile san.ext";
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// mqtts://: a broker whose certificate the given CA does not sign is one
// clear line and recording goes on; the right CA connects.
TEST(OrlixRecord, FailedTlsCheckIsOneLineAndTheRightCaConnects) {
    const auto certs = test::tempPath("certs"), other = test::tempPath("other-ca");
    std::filesystem::create_directories(certs);
    std::filesystem::create_directories(other);
    ASSERT_TRUE(makeCertificates(certs, "orlix-test-ca"));
    ASSERT_TRUE(makeCertificates(other, "someone-else"));
    test::MosquittoBroker broker({}, {},
                                 "cafile " + (certs / "ca.crt").string() + "\ncertfile " +
                                     (certs / "server.crt").string() + "\nkeyfile " +
                                     (certs / "server.key").string() + "\n");
    ASSERT_TRUE(broker.ok()) << broker.log();
    Plant plant;
    const auto db = test::tempPath("tls.mdb");
    const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker.port()) + "/plant";
    {
        Recorder rec({"--port", plant.path(), "--db", db.string(), "--mqtt", url, "--site", "t", "--time-scale",
                      kScale, "--tls-ca", (other / "ca.crt").string()});
        const std::string cause = "is not signed by a CA in " + (other / "ca.crt").string();
        ASSERT_TRUE(test::waitUntil([&] { return rec.log().find(cause) != std::string::npos; }, 20s))
            << rec.log();
        ASSERT_TRUE(test::waitUntil([&] { return countRows(db) >= 45; }, 20s)) << rec.log();
        EXPECT_EQ(rec.stop(), 0);
        const std::string log = rec.log();
        const std::regex failed("is not signed by a CA");
        EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), failed), std::sregex_iterator()), 1)
            << log;
        EXPECT_NE(log.find("the database holds"), std::string::npos) << log;
        EXPECT_EQ(log.find("connected to"), std::string::npos) << log;
    }
    Recorder rec({"--port", plant.path(), "--db", db.string(), "--mqtt", url, "--site", "t", "--time-scale", kScale,
                  "--tls-ca", (certs / "ca.crt").string()});
    test::waitUntil([&] { return rec.log().find("connected to mqtts://127.0.0.1") != std::string::npos; }, 10s);
    EXPECT_NE(rec.log().find("connected to mqtts://127.0.0.1"), std::string::npos) << rec.log();
    EXPECT_EQ(rec.stop(), 0);
    std::filesystem::remove_all(certs);
    std::filesystem::remove_all(other);
    std::filesystem::remove(db);
}

// --capture writes what is read; SIGHUP after a rotation starts a new file.
TEST(OrlixRecord, CapturesWhatItReadsAndReopensTheCaptureOnSighup) {
    Plant plant;
    const auto db = test::tempPath("cap.mdb"), cap = test::tempPath("bus.pcap"), rotated = test::tempPath("bus.1.pcap");
    Recorder rec({"--port", plant.path(), "--db", db.string(), "--capture", cap.string(), "--time-scale", kScale});
    ASSERT_TRUE(test::waitUntil([&] { return capturedRecords(cap) > 10; }, 20s)) << rec.log();
    std::filesystem::rename(cap, rotated);
    rec.signal(SIGHUP);
    ASSERT_TRUE(test::waitUntil([&] { return capturedRecords(cap) > 10; }, 20s)) << rec.log();
    EXPECT_EQ(rec.stop(), 0) << rec.log();
    for (const auto& file : {rotated, cap}) {
        const test::RunResult d = test::runProgram({ORLIX_DECODE_BIN, "--csv", file.string()});
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_GT(std::count(d.out.begin(), d.out.end(), '\n'), 10) << file;
    }
    EXPECT_NE(rec.log().find("SIGHUP"), std::string::npos);
    for (const auto& p : {db, cap, rotated}) std::filesystem::remove(p);
}

// A run at --time-scale stamps its capture with the program's clock: the
// capture made into a database at 1x gives the rows the run stored, not one
// row per 4 s of wall-clock time.
TEST(OrlixRecord, AScaledRunsCaptureReplaysToTheRunsRows) {
    Plant plant;
    const auto db = test::tempPath("scaled.mdb"), cap = test::tempPath("scaled.pcap"),
               replay = test::tempPath("replay.mdb");
    Recorder rec({"--port", plant.path(), "--db", db.string(), "--capture", cap.string(), "--time-scale", kScale});
    ASSERT_TRUE(test::waitUntil([&] { return countRows(db) >= 90; }, 60s)) << rec.log();
    EXPECT_EQ(rec.stop(), 0) << rec.log();
    const test::RunResult d = test::runProgram({ORLIX_DECODE_BIN, "--db", replay.string(), cap.string()});
    ASSERT_EQ(d.status, 0) << d.err;
    // The run samples from its start, the replay from the first bus bytes.
    const std::int64_t run = countRows(db), replayed = countRows(replay);
    EXPECT_GE(replayed, run - 3) << rec.log();
    EXPECT_LE(replayed, run + 1);
    for (const auto& p : {db, cap, replay}) std::filesystem::remove(p);
}

TEST(OrlixRecord, RefusesBadOptionsWithoutEchoingCredentials) {
    const test::RunResult noPort = test::runProgram({ORLIX_RECORD_BIN, "--db", "x.mdb"});
    EXPECT_EQ(noPort.status, 2);
    EXPECT_NE(noPort.err.find("--port"), std::string::npos);
    const test::RunResult badUrl =
        test::runProgram({ORLIX_RECORD_BIN, "--port", "/dev/null", "--mqtt", "mqtt://u:pa55word@host:99999/p"});
    EXPECT_EQ(badUrl.status, 2);
    EXPECT_NE(badUrl.err.find("port is not a number"), std::string::npos) << badUrl.err;
    EXPECT_EQ(badUrl.err.find("pa55word"), std::string::npos);
    const auto notDb = test::tempPath("not.mdb");
    std::ofstream(notDb) << "not a database";
    const test::RunResult refused = test::runProgram({ORLIX_RECORD_BIN, "--port", "/dev/null", "--db", notDb.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(test::readWhole(notDb), "not a database");
    std::filesystem::remove(notDb);

    const test::RunResult help = test::runProgram({ORLIX_RECORD_BIN, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: orlix-record --port PATH", 0), 0u) << help.out;
    const test::RunResult unknown = test::runProgram({ORLIX_RECORD_BIN, "--port", "/dev/null", "--bogus"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("bogus"), std::string::npos);
}

}  // namespace
}  // namespace orlix
#endif
