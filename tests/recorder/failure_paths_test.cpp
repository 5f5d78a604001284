// The recorder's failure paths in this process: a start refused on its
// options leaves no file behind, a capture removed during the run is said
// and makes the run fail, and a capture under a time scale is stamped with
// the program clock and never continues an existing file.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "log_capture.h"
#include "recorder/pipeline.h"
#include "recorder/record_engine.h"
#include "scratch_dir.h"
#include "sim/plant_capture.h"
#include "sources/capture_replay_source.h"
#include "wait_until.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;
using test::qtWaitUntil;

constexpr std::int64_t kStartUs = 1'780'000'123'456'789;

struct Scratch : test::ScratchDir {
    Scratch() : ScratchDir("orlix_rec_fail") {}
};

std::vector<std::int64_t> recordTimes(const std::string& path) {
    std::vector<std::int64_t> out;
    CaptureReader r(false);
    if (r.open(path) != CaptureReader::Open::Ok) return out;
    CaptureRecord rec;
    while (r.next(rec) == CaptureReader::Next::Record) out.push_back(rec.timeUs);
    return out;
}

bool logged(const test::LogCapture& log, const std::string& text) {
    for (const std::string& l : log.all())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Each bad option: start() refuses with a line naming the option, and the
// database it would have made is not there.
TEST(RecorderFailures, AStartRefusedOnItsOptionsLeavesNothingBehind) {
    test::ensureCoreApp("recorder_tests");
    Scratch dir;
    const std::string cap = dir.file("a.pcap"), emptyPw = dir.file("empty.pw"), cut = dir.file("cut.pcap");
    ASSERT_TRUE(writePlantCapture(cap, 3, 50, kStartUs, 10).ok);
    std::ofstream(emptyPw).flush();
    std::ofstream(cut) << "short";
    struct Case {
        const char* what;
        void (*bend)(RecordOptions&, const std::string& emptyPw, const std::string& cut);
        const char* said;
    };
    const Case cases[] = {
        {"a site that makes a topic too long",
         [](RecordOptions& o, const std::string&, const std::string&) { o.site = std::string(65530, 's'); },
         "--site: the topic plants/sss"},
        {"an empty password file",
         [](RecordOptions& o, const std::string& pw, const std::string&) { o.broker.passwordFile = pw; },
         "--mqtt-password-file: the password file"},
        {"a missing CA file",
         [](RecordOptions& o, const std::string&, const std::string&) { o.broker.tlsCa = "/nonexistent/ca.pem"; },
         "--tls-ca /nonexistent/ca.pem: cannot read it: No such file or directory"},
        {"a remote site with a wildcard",
         [](RecordOptions& o, const std::string&, const std::string&) { o.port = "mqtt://u:secret@h/plants/+"; },
         "--port mqtt://h/plants/+: "},
        // Found only as the broker client starts, after the database is
        // made: the database goes again.
        {"a user name that is not UTF-8",
         [](RecordOptions& o, const std::string&, const std::string&) { o.broker.url = "mqtt://%FF@127.0.0.1:1/p"; },
         "not valid UTF-8"},
        {"a capture cut inside its header",
         [](RecordOptions& o, const std::string&, const std::string& c) { o.port = c; },
         "shorter than a capture header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordOptions o;
        o.port = cap;
        o.db = dir.file("never.mdb");
        o.site = "north";
        o.broker.url = "mqtt://user@127.0.0.1:1/plants";
        c.bend(o, emptyPw, cut);
        ScaledClock clock(1.0);
        RecordEngine engine(o, clock);
        std::string error;
        EXPECT_FALSE(engine.start(error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(o.db));
    }
}

// The start line names the port as it was given, without its credentials.
TEST(RecorderFailures, TheStartLineNamesThePortAsGiven) {
    test::ensureCoreApp("recorder_tests");
    Scratch dir;
    test::LogCapture log;
    RecordOptions o;
    o.port = "mqtt://rec:secret@127.0.0.1/plants/north";
    o.db = dir.file("site.mdb");
    o.site = "north";
    ScaledClock clock(1.0);
    RecordEngine engine(o, clock);
    std::string error;
    ASSERT_TRUE(engine.start(error)) << error;
    EXPECT_TRUE(logged(log, "started: port mqtt://127.0.0.1/plants/north, database ")) << testing::PrintToString(log.all());
    EXPECT_FALSE(logged(log, "secret"));
    engine.finish();
}

// The day file removed while the recorder writes it: one warning with the
// records lost, a new file at the path, and the run ends as a failure.
TEST(RecorderFailures, ACaptureRemovedDuringTheRunIsSaidAndMakesTheRunFail) {
    test::ensureCoreApp("recorder_tests");
    Scratch dir;
    const std::string cap = dir.file("plant.pcap"), db = dir.file("run.mdb"), folder = dir.file("caps") + "/";
    ASSERT_TRUE(writePlantCapture(cap, 5, 1500, kStartUs, 10).ok);
    test::LogCapture log;
    RecordOptions o;
    o.port = cap;
    o.db = db;
    o.site = "s1";
    o.capture = folder;
    o.timeScale = 100;
    ScaledClock clock(o.timeScale);
    RecordEngine engine(o, clock);
    bool ended = false;
    engine.onEnd = [&] { ended = true; };
    std::string error;
    ASSERT_TRUE(engine.start(error)) << error;
    if (auto* r = dynamic_cast<CaptureReplaySource*>(engine.pipeline().port().source())) r->setEndQuietMs(300);
    const std::string day = engine.pipeline().capture().file();
    ASSERT_FALSE(day.empty());
    ASSERT_TRUE(qtWaitUntil([&] { return !recordTimes(day).empty(); }, 30000));
    fs::remove_all(folder);
    ASSERT_TRUE(qtWaitUntil([&] { return logged(log, "was removed while it was written"); }, 30000))
        << testing::PrintToString(log.all());
    ASSERT_TRUE(qtWaitUntil([&] { return ended; }, 60000));
    EXPECT_FALSE(engine.finish());
    EXPECT_FALSE(recordTimes(day).empty());  // the path got a new capture, which holds the rest
}

// The program clock of a run at --time-scale 60: far from the wall clock
// here, so that a stamp taken from the wall clock shows.
class ProgramClock final : public Clock {
public:
    DateTime now() const override { return localDateTimeOfUnixMicros(kStartUs); }
    std::int64_t unixMicros() const override { return kStartUs; }
    double timeScale() const override { return 60; }
};

// A pseudo-terminal whose other end the test writes to.
struct Pty {
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::ptsname(master);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
    int master = -1;
    std::string slave;
};

TEST(RecorderFailures, AScaledRunStampsProgramTimeAndNeverContinuesAFile) {
    test::ensureCoreApp("recorder_tests");
    Scratch dir;
    const std::string ours = dir.file("ours.pcap"), fresh = dir.file("fresh.pcap");
    // Ours, as another run left it (a copy: this process did not start it).
    ASSERT_TRUE(writePlantCapture(dir.file("made.pcap"), 2, 5, kStartUs - 60'000'000, 10).ok);
    fs::copy_file(dir.file("made.pcap"), ours);
    const std::size_t before = recordTimes(ours).size();
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    ProgramClock clock;
    Pipeline pipeline(clock, SourceSettings{nullptr, clock.timeScale(), {}});

    // An existing capture, even one of ours, is left as it is.
    EXPECT_FALSE(pipeline.startCapture(ours));
    EXPECT_NE(pipeline.capture().error().find("another time scale"), std::string::npos)
        << pipeline.capture().error();
    pipeline.stopCapture();
    EXPECT_EQ(recordTimes(ours).size(), before);

    ASSERT_TRUE(pipeline.startCapture(fresh)) << pipeline.capture().error();
    pipeline.port().setPath(pty.slave);
    ASSERT_EQ(pipeline.port().open(), OpenResult::Ok) << pipeline.port().openError();
    const unsigned char bytes[] = {0xA5, 0x01, 0x02};
    ASSERT_EQ(::write(pty.master, bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    ASSERT_TRUE(qtWaitUntil(
        [&] {
            pipeline.capture().flush();
            return pipeline.capture().writer()->recordsWritten() > 0;
        },
        10000));
    EXPECT_TRUE(pipeline.stopCapture());
    // A file this run started is continued (a reopen after a log rotation).
    ASSERT_TRUE(pipeline.startCapture(fresh)) << pipeline.capture().error();
    const std::uint64_t firstPart = recordTimes(fresh).size();
    ASSERT_EQ(::write(pty.master, bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    ASSERT_TRUE(qtWaitUntil(
        [&] {
            pipeline.capture().flush();
            return pipeline.capture().writer()->recordsWritten() > 0;
        },
        10000));
    pipeline.port().close();
    EXPECT_TRUE(pipeline.stopCapture());
    const std::vector<std::int64_t> times = recordTimes(fresh);
    ASSERT_GT(times.size(), firstPart);
    for (std::int64_t t : times) EXPECT_EQ(t, kStartUs);
}

}  // namespace
}  // namespace orlix
