#include "monitor/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "scratch_dir.h"

namespace orlix {
namespace {

using Action = ParseResult::Action;

ParseResult runs(const std::vector<std::string>& args) {
    ParseResult r = parseMonitorOptions(args);
    EXPECT_EQ(r.action, Action::Run) << r.text;
    return r;
}

TEST(MonitorOptions, NoOptionsChangeNothing) {
    const ParseResult r = runs({});
    EXPECT_FALSE(r.options.demo);
    EXPECT_TRUE(r.options.portOverrides.empty());
    EXPECT_EQ(r.options.timeScale, 1.0);
    EXPECT_TRUE(r.options.capturePath.empty());
}

TEST(MonitorOptions, PortsDemoAndTimeScale) {
    const ParseResult r =
        runs({"--port", "Com3=/tmp/a=b", "--demo", "--time-scale", "2.5", "--port", "Com16=/dev/ttyUSB0"});
    ASSERT_EQ(r.options.portOverrides.size(), 2u);
    EXPECT_EQ(r.options.portOverrides[0].label, "Com3");
    EXPECT_EQ(r.options.portOverrides[0].path, "/tmp/a=b");
    EXPECT_EQ(r.options.portOverrides[1].label, "Com16");
    EXPECT_EQ(r.options.portOverrides[1].path, "/dev/ttyUSB0");
    EXPECT_TRUE(r.options.demo);
    EXPECT_EQ(r.options.timeScale, 2.5);
}

TEST(MonitorOptions, EqualsFormMeansTheSameAsASeparateValue) {
    const ParseResult r = runs({"--port=Com2=/dev/pts/7", "--time-scale=60"});
    ASSERT_EQ(r.options.portOverrides.size(), 1u);
    EXPECT_EQ(r.options.portOverrides[0].label, "Com2");
    EXPECT_EQ(r.options.portOverrides[0].path, "/dev/pts/7");
    EXPECT_EQ(r.options.timeScale, 60.0);
    EXPECT_EQ(runs({"--capture=/var/bus/"}).options.capturePath, "/var/bus/");
    EXPECT_EQ(runs({"--capture", "a.pcap", "--capture", "b.pcap"}).options.capturePath, "b.pcap");
    // The remote sites' files are read at the start: they must be there.
    const test::ScratchDir dir("orlix_monitor_options");
    const std::string ca = dir.file("ca.pem"), cert = dir.file("me.pem"), key = dir.file("me.key"),
                      pw = dir.file("pw");
    for (const std::string& f : {ca, cert, key, pw}) std::ofstream(f) << "x\n";
    const ParseResult site =
        runs({"--tls-ca=" + ca, "--tls-cert", cert, "--tls-key=" + key, "--mqtt-password-file", pw});
    EXPECT_EQ(site.options.tlsCaFile, ca);
    EXPECT_EQ(site.options.tlsCertFile, cert);
    EXPECT_EQ(site.options.tlsKeyFile, key);
    EXPECT_EQ(site.options.mqttPasswordFile, pw);
    // A repeated single-valued option: the last one counts.
    EXPECT_EQ(runs({"--time-scale", "2", "--time-scale=3"}).options.timeScale, 3.0);
}

TEST(MonitorOptions, BadOptionsAreRejectedWithAReason) {
    const std::vector<std::vector<std::string>> bad = {
        {"--port"}, {"--port", "Com17=/x"}, {"--port", "Com0=/x"}, {"--port", "Com01=/x"},
        {"--port", "com1=/x"}, {"--port", "Com1="}, {"--port", "/dev/ttyS0"}, {"--port="},
        {"--time-scale", "0"}, {"--time-scale", "-2"}, {"--time-scale", "fast"}, {"--time-scale=1e9"},
        {"--time-scale", "nan"}, {"--time-scale", "inf"}, {"--time-scale"}, {"--time-scale", "2x"},
        {"--speed", "2"}, {"--demo=yes"}, {"--capture"}, {"--capture="}, {"--tls-ca="}, {"--mqtt-password-file"}, {"stray"}, {"--demo", "--", "stray"}, {"-x"},
    };
    for (const auto& args : bad) {
        const ParseResult r = parseMonitorOptions(args);
        EXPECT_EQ(r.action, Action::Fail) << args.back();
        EXPECT_FALSE(r.text.empty()) << args.back();
    }
}

TEST(MonitorOptions, MessagesNameTheOffendingArgument) {
    EXPECT_NE(parseMonitorOptions({"--bogus"}).text.find("bogus"), std::string::npos);
    EXPECT_NE(parseMonitorOptions({"--time-scale", "fast"}).text.find("\"fast\""), std::string::npos);
    EXPECT_NE(parseMonitorOptions({"--port", "Com99=/x"}).text.find("Com99=/x"), std::string::npos);
    EXPECT_NE(parseMonitorOptions({"extra"}).text.find("\"extra\""), std::string::npos);
}

TEST(MonitorOptions, AMistypedRemoteSiteNeverShowsItsCredentials) {
    for (const char* port : {"Com1:mqtt://mia:s3cret@host/plants/north", "Com1=mqtt://mia:s3cret@host/plants/+"}) {
        const ParseResult r = parseMonitorOptions({"--port", port});
        ASSERT_EQ(r.action, Action::Fail) << port;
        EXPECT_EQ(r.text.find("s3cret"), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("mia"), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("host/plants"), std::string::npos) << r.text;
    }
}

TEST(MonitorOptions, HelpListsEveryOptionUnderTheProgramsName) {
    for (const char* flag : {"--help", "-h"}) {
        const ParseResult r = parseMonitorOptions({"--demo", flag, "--bogus-after-help-is-never-read"});
        // An unknown option is an error even next to --help.
        EXPECT_EQ(r.action, Action::Fail) << flag;
    }
    const ParseResult r = parseMonitorOptions({"--demo", "--help"});
    ASSERT_EQ(r.action, Action::ShowHelp);
    EXPECT_EQ(r.text.rfind("Usage: orlix-monitor [--port ComN=PATH]... [--demo]", 0), 0u) << r.text;
    for (const char* option : {"--port ComN=PATH", "--demo", "--time-scale K", "--capture PATH",
                               "--tls-ca FILE", "--mqtt-password-file FILE", "--version", "--help"})
        EXPECT_NE(r.text.find(option), std::string::npos) << option;
    EXPECT_EQ(parseMonitorOptions({"-h"}).action, Action::ShowHelp);
}

TEST(MonitorOptions, VersionNamesTheProgramReleaseAndCommit) {
    for (const char* flag : {"--version", "-v"}) {
        const ParseResult r = parseMonitorOptions({flag});
        ASSERT_EQ(r.action, Action::ShowVersion) << flag;
        EXPECT_EQ(r.text, monitorVersionLine());
    }
    EXPECT_TRUE(std::regex_match(monitorVersionLine(),
                                 std::regex(R"(orlix-monitor 4\.0 \(git ([0-9a-f]{7,}|unknown)\)\n)")))
        << monitorVersionLine();
}

}  // namespace
}  // namespace orlix
