// The broker settings of the programs: where the password comes from, and
// the warnings about a password that others can read.
#include "mqtt/broker_settings.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <filesystem>
#include <fstream>

#include "log_capture.h"

namespace orlix {
namespace {

std::filesystem::path scratch(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("orlix_broker_settings_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

std::size_t linesWith(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// A file every user may read is used, with one warning naming it and its
// mode (however often the settings are made); a file of its owner and
// group is used without a word. A password in the URL is used, with one
// warning about the process list that never shows the password. Holding
// a password, the process is no longer dumpable.
TEST(BrokerSettings, APasswordOthersCanReadIsUsedWithOneWarning) {
    const auto open = scratch("open.pw"), closed = scratch("closed.pw");
    std::ofstream(open) << "Open-pw-1\n";
    std::ofstream(closed) << "Closed-pw-2\n";
    std::filesystem::permissions(open, std::filesystem::perms(0644));
    std::filesystem::permissions(closed, std::filesystem::perms(0640));
    ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
    test::LogCapture capture;
    std::string error;
    ASSERT_TRUE(brokerSettings({"mqtt://127.0.0.1/plants", {}, {}, {}, {}}, error));
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1) << "no password, nothing to guard";
    for (int i = 0; i < 3; ++i) {
        const auto s = brokerSettings({"mqtt://site@127.0.0.1/plants", open.string(), {}, {}, {}}, error);
        ASSERT_TRUE(s) << error;
        EXPECT_EQ(s->url.password, "Open-pw-1");
    }
    const auto s = brokerSettings({"mqtt://site@127.0.0.1/plants", closed.string(), {}, {}, {}}, error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->url.password, "Closed-pw-2");
    EXPECT_EQ(capture.all(), (std::vector<std::string>{
                                 "orlix.mqtt|warning|the password file " + open.string() +
                                 " can be read by every user of this machine (mode 0644); make it readable by its "
                                 "owner (and group) only: chmod o-rwx " + open.string()}));

    for (int i = 0; i < 2; ++i) {
        const auto u = brokerSettings({"mqtt://site:Url-pw-3@127.0.0.1:1884/plants", {}, {}, {}, {}}, error);
        ASSERT_TRUE(u) << error;
        EXPECT_EQ(u->url.password, "Url-pw-3");
    }
    const auto all = capture.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], "orlix.mqtt|warning|the address mqtt://127.0.0.1:1884/plants is given with a password, which "
                      "every user of this machine can read in the process list; give it in a file instead "
                      "(--mqtt-password-file)");
    EXPECT_EQ(linesWith(all, "pw-"), 0u);
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0);
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    std::filesystem::remove_all(open.parent_path());
}

}  // namespace
}  // namespace orlix
