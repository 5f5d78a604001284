#include "sources/port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "log_capture.h"

namespace orlix {
namespace {

// A source that does what the test says and records what it was told.
class HandSource final : public ByteSource {
public:
    HandSource(std::string path, int* made) : path_(std::move(path)) { ++*made; }
    std::string name() const override { return path_; }
    void setBaudRate(int baud) override { baud_ = baud; }
    OpenResult open() override {
        if (open_) return OpenResult::AlreadyOpen;
        if (refuse) return OpenResult::Failed;
        open_ = true;
        deliverUp();
        return OpenResult::Ok;
    }
    bool close() override {
        open_ = false;
        return true;
    }
    bool isOpen() const override { return open_; }
    std::string openError() const override { return refuse ? "No such file or directory" : ""; }
    std::string troubleText() const override { return "read error: Input/output error"; }
    void push(const std::string& text) {
        deliverRead({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    void lose() { deliverEvent(PortTrouble::Lost); }

    std::string path_;
    int baud_ = 0;
    bool open_ = false;
    bool refuse = false;
};

// A listener that notes what reaches it, named so the order shows.
struct Note final : ReadListener {
    Note(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void onRead(std::span<const std::uint8_t> b) override { log.push_back(name + ":" + std::string(b.begin(), b.end())); }
    void onPortEvent(PortTrouble t) override { log.push_back(name + (t == PortTrouble::Lost ? ":lost" : ":other")); }
    void onSourceUp() override { log.push_back(name + ":up"); }
    void onPortClosed() override { log.push_back(name + ":closed"); }
    std::string name;
    std::vector<std::string>& log;
};

TEST(SourceKindOf, UrlsCapturesAndDevices) {
    EXPECT_EQ(sourceKindOf("mqtt://broker/plant/site1"), SourceKind::RemoteSite);
    EXPECT_EQ(sourceKindOf("mqtts://broker:8883/plant/site1"), SourceKind::RemoteSite);
    EXPECT_EQ(sourceKindOf("/tmp/nothing-here/day.PCAP"), SourceKind::Capture);
    EXPECT_EQ(sourceKindOf("/dev/ttyUSB0"), SourceKind::Serial);
    EXPECT_EQ(sourceKindOf("COM3"), SourceKind::Serial);
    EXPECT_EQ(sourceKindOf("mqtt:/one-slash"), SourceKind::Serial);

    // A capture under another name is known by its magic number; any other
    // file is taken for a device (a pseudo-terminal link, say).
    const auto dir = std::filesystem::temp_directory_path() / ("orlix-router-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "bus.cap", std::ios::binary) << "\xd4\xc3\xb2\xa1" << std::string(20, '\0');
    std::ofstream(dir / "other", std::ios::binary) << "plain text";
    EXPECT_EQ(sourceKindOf((dir / "bus.cap").string()), SourceKind::Capture);
    EXPECT_EQ(sourceKindOf((dir / "other").string()), SourceKind::Serial);
    std::filesystem::remove_all(dir);
}

// A pseudo-terminal linked outside /dev is a device: it is not read for a
// magic number (the read would block with nothing waiting, and take the
// bytes off the line with something waiting).
TEST(SourceKindOf, ALinkToAPseudoTerminalIsNotRead) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const auto link = std::filesystem::temp_directory_path() / ("orlix-router-pty-" + std::to_string(::getpid()));
    std::filesystem::create_symlink(::ptsname(master), link);
    const int slave = ::open(link.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    const unsigned char frame[] = {0xd4, 0xc3, 0xb2, 0xa1, 0x55};
    ASSERT_EQ(::write(master, frame, sizeof frame), 5);
    ::usleep(50000);
    EXPECT_EQ(sourceKindOf(link.string()), SourceKind::Serial);
    unsigned char got[8] = {};
    EXPECT_EQ(::read(slave, got, sizeof got), 5) << "the bytes are still waiting";
    ::close(slave);
    ::close(master);
    std::filesystem::remove(link);
}

struct PortRig {
    PortRig() {
        SourceRegistry r;
        for (SourceKind k : {SourceKind::Serial, SourceKind::RemoteSite})
            r.set(k, [this](const std::string& path) {
                auto s = std::make_unique<HandSource>(path, &made);
                last = s.get();
                s->refuse = refuseNext;
                return s;
            });
        port = std::make_unique<Port>(std::move(r));
    }
    int made = 0;
    bool refuseNext = false;
    HandSource* last = nullptr;
    std::unique_ptr<Port> port;
};

TEST(Port, EveryReadGoesFromTheSourceToEachListenerInTheirOrder) {
    PortRig rig;
    std::vector<std::string> seen;
    Note a("capture", seen), b("receiver", seen);
    rig.port->addListener(&a);
    rig.port->addListener(&b);
    rig.port->addListener(&a);  // once is enough
    rig.port->setBaudRate(2400);
    rig.port->setPath("/dev/ttyUSB0");
    ASSERT_EQ(rig.port->open(), OpenResult::Ok);
    EXPECT_EQ(rig.port->open(), OpenResult::AlreadyOpen);
    EXPECT_EQ(rig.last->path_, "/dev/ttyUSB0");
    EXPECT_EQ(rig.last->baud_, 2400);
    rig.last->push("x");
    rig.last->lose();
    EXPECT_TRUE(rig.port->close());
    EXPECT_EQ(seen, (std::vector<std::string>{"capture:up", "receiver:up", "capture:x", "receiver:x",
                                              "capture:lost", "receiver:lost", "capture:closed", "receiver:closed"}));

    // The same path keeps its source; another path gets a new one, with the
    // listeners and the rate.
    ASSERT_EQ(rig.port->open(), OpenResult::Ok);
    rig.port->close();
    EXPECT_EQ(rig.made, 1);
    rig.port->setPath("mqtt://127.0.0.1/plant/a");
    rig.port->removeListener(&a);
    seen.clear();
    ASSERT_EQ(rig.port->open(), OpenResult::Ok);
    EXPECT_EQ(rig.made, 2);
    EXPECT_EQ(rig.last->baud_, 2400);
    rig.last->push("y");
    EXPECT_EQ(seen, (std::vector<std::string>{"receiver:up", "receiver:y"}));
}

// What happens to the port is said once, with its cause, by the port; a
// failing retry is counted, not repeated.
TEST(Port, FailuresLossesAndReconnectsAreLoggedOnceWithTheirCause) {
    PortRig rig;
    test::LogCapture log;
    rig.refuseNext = true;
    rig.port->setPath("/dev/ttyUSB9");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.port->open(), OpenResult::Failed);
    EXPECT_EQ(rig.port->openError(), "No such file or directory");
    rig.last->refuse = false;
    ASSERT_EQ(rig.port->open(), OpenResult::Ok);
    rig.last->lose();
    rig.last->lose();  // a second report of the same loss says nothing
    rig.port->close();
    rig.last->refuse = true;
    EXPECT_EQ(rig.port->open(), OpenResult::Failed);
    rig.last->refuse = false;
    ASSERT_EQ(rig.port->open(), OpenResult::Ok);
    EXPECT_EQ(log.of(log::kSerial),
              (std::vector<std::string>{
                  "orlix.serial|warning|cannot open /dev/ttyUSB9: No such file or directory (repeats are counted "
                  "and written at most once a minute)",
                  "orlix.serial|info|opened /dev/ttyUSB9 read-only at 1200 baud after 3 failed attempts",
                  "orlix.serial|warning|lost /dev/ttyUSB9 (read error: Input/output error)",
                  "orlix.serial|info|closed /dev/ttyUSB9",
                  "orlix.serial|warning|cannot open /dev/ttyUSB9: No such file or directory (repeats are counted "
                  "and written at most once a minute)",
                  "orlix.serial|info|reconnected to /dev/ttyUSB9 after 1 failed attempts"}));
}

TEST(Port, AKindWithoutSupportFailsWithAHint) {
    Port port{SourceRegistry{}};
    port.setPath("mqtt://user:secret@127.0.0.1/plant/a");
    EXPECT_EQ(port.open(), OpenResult::Failed);
    EXPECT_FALSE(port.isOpen());
    EXPECT_NE(port.openFailureHint().find("remote site"), std::string::npos);
    EXPECT_EQ(port.openFailureHint().find("secret"), std::string::npos);
    EXPECT_TRUE(port.close());
}

// A path that can never be opened (the monitor's ReplayCapture of a cut
// file, a site URL with a wildcard) fails with its reason for the window's
// message, and makes no source that would be retried.
TEST(Port, APathThatCanNeverBeOpenedFailsWithItsReason) {
    const std::filesystem::path cut = std::filesystem::temp_directory_path() /
                                      ("orlix_port_cut_" + std::to_string(::getpid()) + ".pcap");
    std::ofstream(cut, std::ios::binary) << "\xd4\xc3\xb2\xa1";
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {cut.string(), "shorter than a capture header"},
        {"mqtt://u:secret@127.0.0.1/plants/+", "not allowed"},
        {"mqtt://127.0.0.1/plants", "names no site"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        test::LogCapture log;
        Port port(standardSources({}));
        port.setPath(c.path);
        EXPECT_EQ(port.open(), OpenResult::Failed);
        EXPECT_EQ(port.source(), nullptr);
        EXPECT_NE(port.openFailureHint().find(c.reason), std::string::npos) << port.openFailureHint();
        EXPECT_EQ(port.openFailureHint().find("secret"), std::string::npos);
        EXPECT_EQ(log.all().size(), 1u) << testing::PrintToString(log.all());
    }
    std::filesystem::remove(cut);
}

}  // namespace
}  // namespace orlix
