// A remote site's raw topic as a byte source, against a real mosquitto.
#include "sources/site_source.h"

#include <gtest/gtest.h>

#include <fstream>

#include "log_capture.h"
#include "mosquitto_broker.h"
#include "mqtt/mqtt_client.h"
#include "wait_until.h"

namespace orlix {
namespace {

using namespace std::chrono_literals;

void ensureApp() { test::ensureCoreApp("sources_tests"); }
using test::qtWaitUntil;
using test::waitUntil;

MqttClientSettings settingsFor(const test::MosquittoBroker& broker, const std::string& credentials = {}) {
    MqttClientSettings s;
    s.url = *parseMqttUrl(broker.url("plant", credentials)).url;
    return s;
}

// The site's raw messages are the port's reads; the site's "offline" and a
// lost broker are a lost port, which opens again once the site is back.
TEST(MqttSourcePort, ReadsTheSiteAndIsLostWhileItIsOffline) {
    ensureApp();
    test::MosquittoBroker broker;
    ASSERT_TRUE(broker.ok());
    MqttClientSettings s = settingsFor(broker);
    s.url.path = "plant";
    MqttClient site(s, {});
    std::string error;
    ASSERT_TRUE(site.start(error));
    ASSERT_TRUE(waitUntil([&] { return site.connected(); }));
    site.publish("plant/s9/status", std::string("online"), 1, true);

    MqttSourcePort port;
    std::vector<std::uint8_t> got;
    int lost = 0;
    port.onReadyRead = [&] {
        const auto b = port.readAll();
        got.insert(got.end(), b.begin(), b.end());
    };
    port.onTrouble = [&](PortTrouble t) {
        if (t != PortTrouble::Lost) return;
        ++lost;
        port.close();
    };
    port.setPortPath(broker.url("plant/s9"));
    ASSERT_EQ(port.open(), OpenResult::Ok);
    ASSERT_TRUE(qtWaitUntil([&] { return port.counters().connected; }));
    QTest::qWait(200);  // the subscriptions are made
    const std::vector<std::uint8_t> bytes{0x55, 0xa5, 0x00, 0xff, 0x10};
    site.publish("plant/s9/raw", bytes, 0);
    site.publish("plant/s9/raw", bytes, 0);
    EXPECT_TRUE(qtWaitUntil([&] { return got.size() == 10; }));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.begin()));

    site.publish("plant/s9/status", std::string("offline"), 1, true);
    ASSERT_TRUE(qtWaitUntil([&] { return lost == 1; }));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.open(), OpenResult::Failed) << "the site is offline";
    EXPECT_NE(port.openFailureHint().find("offline"), std::string::npos);
    site.publish("plant/s9/status", std::string("online"), 1, true);
    EXPECT_TRUE(qtWaitUntil([&] { return port.open() != OpenResult::Failed && port.isOpen(); }));

    broker.stop();
    EXPECT_TRUE(qtWaitUntil([&] { return lost == 2; }));
    EXPECT_EQ(port.open(), OpenResult::Failed);
    ASSERT_TRUE(broker.start());
    EXPECT_TRUE(qtWaitUntil([&] { return port.open() != OpenResult::Failed && port.isOpen(); }, 15000));
    site.stop(0);
    port.close();
}

// The monitor's --mqtt-password-file: the password comes from the file, the
// URL names only the user.
TEST(MqttSourcePort, TakesThePasswordFromAFile) {
    ensureApp();
    test::MosquittoBroker broker(std::vector<test::MosquittoBroker::User>{{"view", "File-pw-31"}});
    ASSERT_TRUE(broker.ok()) << broker.log();
    MqttClient site(settingsFor(broker, "view:File-pw-31"), {});
    std::string error;
    ASSERT_TRUE(site.start(error));
    ASSERT_TRUE(waitUntil([&] { return site.connected(); }));
    site.publish("plant/s2/status", std::string("online"), 1, true);

    const std::string pwFile = (broker.dir() / "viewer-password").string();
    std::ofstream(pwFile) << "File-pw-31\n";
    MqttSourcePort port;
    std::vector<std::uint8_t> got;
    port.onReadyRead = [&] {
        const auto b = port.readAll();
        got.insert(got.end(), b.begin(), b.end());
    };
    port.setPasswordFile(pwFile);
    port.setPortPath(broker.url("plant/s2", "view"));
    ASSERT_EQ(port.open(), OpenResult::Ok);
    ASSERT_TRUE(qtWaitUntil([&] { return port.counters().connected; }));
    QTest::qWait(200);  // the subscriptions are made
    site.publish("plant/s2/raw", std::vector<std::uint8_t>{0xa5, 0x01}, 0);
    EXPECT_TRUE(qtWaitUntil([&] { return got.size() == 2; }));
    port.close();

    // A wrong password in the file never connects.
    std::ofstream(pwFile) << "not-it\n";
    MqttSourcePort wrong;
    wrong.setPasswordFile(pwFile);
    wrong.setPortPath(broker.url("plant/s2", "view"));
    wrong.open();
    QTest::qWait(1500);
    EXPECT_FALSE(wrong.counters().connected);
    wrong.close();
    site.stop(0);
}

TEST(MqttSourcePort, RefusesAnAddressWithoutSiteOrWithBrokenParts) {
    ensureApp();
    MqttSourcePort port;
    port.setPortPath("mqtt://127.0.0.1:1883/only-prefix");
    EXPECT_EQ(port.open(), OpenResult::Failed);
    EXPECT_NE(port.openFailureHint().find("PREFIX/SITE"), std::string::npos);
    port.setPortPath("mqtt://u:Secret-pw@127.0.0.1:0/p/s");
    EXPECT_EQ(port.open(), OpenResult::Failed);
    EXPECT_EQ(port.openFailureHint().find("Secret-pw"), std::string::npos);
}
}  // namespace
}  // namespace orlix
