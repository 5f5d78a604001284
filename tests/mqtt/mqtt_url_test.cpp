#include "mqtt/mqtt_url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace orlix {
namespace {

TEST(MqttUrl, ReadsEveryPartAndTheDefaultPorts) {
    const MqttUrlParse a = parseMqttUrl("mqtt://broker.example:1884/plants/north");
    ASSERT_TRUE(a.url) << a.error;
    EXPECT_FALSE(a.url->tls);
    EXPECT_EQ(a.url->host, "broker.example");
    EXPECT_EQ(a.url->port, 1884);
    EXPECT_EQ(a.url->path, "plants/north");
    EXPECT_EQ(a.url->lastLevel(), "north");
    EXPECT_EQ(a.url->parentLevels(), "plants");
    EXPECT_TRUE(a.url->user.empty());

    const MqttUrlParse b = parseMqttUrl("mqtts://eng%40site:p%3Ass@10.0.0.2/p");
    ASSERT_TRUE(b.url) << b.error;
    EXPECT_TRUE(b.url->tls);
    EXPECT_EQ(b.url->port, 8883);
    EXPECT_EQ(b.url->user, "eng@site");
    EXPECT_EQ(b.url->password, "p:ss");
    EXPECT_EQ(b.url->parentLevels(), "");

    const MqttUrlParse c = parseMqttUrl("mqtt://[::1]:2000/a/b/c");
    ASSERT_TRUE(c.url) << c.error;
    EXPECT_EQ(c.url->host, "::1");
    EXPECT_EQ(c.url->shown(), "mqtt://[::1]:2000/a/b/c");
    EXPECT_EQ(c.url->port, 1883 + 117);
    // A user without password; a password holding '@' unescaped (the last
    // '@' ends the credentials).
    EXPECT_EQ(parseMqttUrl("mqtt://viewer@h/p").url->user, "viewer");
    EXPECT_EQ(parseMqttUrl("mqtt://u:a@b@h/p").url->password, "a@b");
}

TEST(MqttUrl, RefusesBrokenAddressesWithoutEchoingThem) {
    const char* bad[] = {
        "http://h/p",           "mqtt://",           "mqtt://h",           "mqtt://h/",
        "mqtt://h:0/p",         "mqtt://h:65536/p",  "mqtt://h:12x/p",     "mqtt://h:/p",
        "mqtt://:pw@h/p",       "mqtt://u:%4@h/p",   "mqtt://u:%00@h/p",   "mqtt://h/a//b",
        "mqtt://h/a/+",         "mqtt://h/#",        "mqtt://h/a b",       "mqtt://[::1/p",
        "mqtt://[]/p",          "mqtt://[::1]x/p",   "mqtt://h h/p",       "mqtt://h/caf\xc3\xa9",
    };
    for (const char* text : bad) {
        const MqttUrlParse r = parseMqttUrl(text);
        EXPECT_FALSE(r.url) << text;
        EXPECT_FALSE(r.error.empty()) << text;
    }
    const MqttUrlParse secret = parseMqttUrl("mqtt://admin:Hunter2-secret@h:99999/p");
    ASSERT_FALSE(secret.url);
    EXPECT_EQ(secret.error.find("Hunter2"), std::string::npos) << secret.error;
    EXPECT_EQ(secret.error.find("admin"), std::string::npos) << secret.error;
}

TEST(MqttUrl, ShownLeavesTheCredentialsOut) {
    const MqttUrlParse r = parseMqttUrl("mqtts://admin:Hunter2-secret@broker:8884/plants");
    ASSERT_TRUE(r.url);
    EXPECT_EQ(r.url->shown(), "mqtts://broker:8884/plants");
}

TEST(MqttUrl, TopicLevelsAndPasswordFiles) {
    EXPECT_TRUE(isTopicLevel("plant-3_north.b"));
    for (const char* bad : {"", "a/b", "a+", "#", "a b", "\x7f", "\xc3\xa9"}) EXPECT_FALSE(isTopicLevel(bad)) << bad;

    const auto dir = std::filesystem::temp_directory_path() / ("orlix_pw_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "crlf") << "s3cret word\r\nsecond line\n";
    std::ofstream(dir / "empty") << "\n";
    std::string error;
    EXPECT_EQ(readPasswordFile((dir / "crlf").string(), error).value_or("?"), "s3cret word");
    EXPECT_FALSE(readPasswordFile((dir / "empty").string(), error));
    EXPECT_NE(error.find("no password"), std::string::npos);
    EXPECT_FALSE(readPasswordFile((dir / "missing").string(), error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orlix
