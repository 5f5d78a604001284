// The broker client and the remote-site port against a real mosquitto.
#include "platform/mqtt_client.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <fstream>

#include "log_capture.h"
#include "mosquitto_broker.h"
#include "platform/qt_mqtt_source_port.h"

namespace orlix {
namespace {

using namespace std::chrono_literals;

template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    return done();
}

MqttClientSettings settingsFor(const test::MosquittoBroker& broker, const std::string& credentials = {}) {
    MqttClientSettings s;
    s.url = *parseMqttUrl(broker.url("plant", credentials)).url;
    return s;
}

// QoS 1 messages published while the broker is away wait in the client and
// reach a subscriber with a persistent session once the broker is back; the
// status says "online" at every connect.
TEST(MqttClient, MessagesPublishedWhileTheBrokerIsAwayAreDeliveredWhenItIsBack) {
    test::MosquittoBroker broker;
    ASSERT_TRUE(broker.ok()) << broker.log();
    test::Subscriber sub(broker.port(), "plant/q/#", {"-c", "-i", "orlix-client-test"});
    std::this_thread::sleep_for(300ms);
    MqttClientSettings s = settingsFor(broker);
    s.statusTopic = "plant/q/status";
    MqttClient client(s, {});
    std::string error;
    ASSERT_TRUE(client.start(error)) << error;
    ASSERT_TRUE(waitUntil([&] { return client.connected(); }));
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return !client.connected(); }));
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(client.publish("plant/q/sample", "m" + std::to_string(i), 1));
    EXPECT_FALSE(client.publish("plant/q/raw", std::string("bytes"), 0)) << "raw bytes are not kept";
    MqttCounters c = client.counters();
    EXPECT_EQ(c.queued, 30u);
    EXPECT_EQ(c.dropped, 1u);
    ASSERT_TRUE(broker.start());
    EXPECT_TRUE(sub.waitFor([&] { return sub.on("plant/q/sample").size() >= 30; }, 20s))
        << broker.log() << ::testing::PrintToString(sub.lines()) << client.connected() << " queued "
        << client.counters().queued;
    std::vector<std::string> got = sub.on("plant/q/sample");
    for (int i = 0; i < 30; ++i)
        EXPECT_NE(std::find(got.begin(), got.end(), "0 m" + std::to_string(i)), got.end()) << i;
    EXPECT_TRUE(waitUntil([&] { return client.counters().queued == 0; }));
    EXPECT_GE(client.counters().delivered, 30u);
    const std::vector<std::string> status = sub.on("plant/q/status");
    EXPECT_GE(std::count(status.begin(), status.end(), "0 online"), 1);
    client.stop();
    EXPECT_TRUE(sub.waitFor([&] { return sub.on("plant/q/status").back() == "0 offline"; }));
}

// Beyond the bound a new message is dropped and counted, once logged.
TEST(MqttClient, TheQueueIsBounded) {
    test::LogCapture capture;
    MqttClientSettings s;
    s.url = *parseMqttUrl("mqtt://127.0.0.1:" + std::to_string(test::freeLocalPort()) + "/p").url;
    s.maxQueued = 5;
    MqttClient client(s, {});
    std::string error;
    ASSERT_TRUE(client.start(error));
    int accepted = 0;
    for (int i = 0; i < 8; ++i) accepted += client.publish("p/x", std::string("m"), 1) ? 1 : 0;
    EXPECT_EQ(accepted, 5);
    EXPECT_EQ(client.counters().dropped, 3u);
    EXPECT_EQ(client.counters().queued, 5u);
    client.stop();
    const auto lines = capture.of(log::kMqtt);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("queue full") != std::string::npos; }),
              1);
}

// A refused login is logged once with its cause, never with the password,
// and retried; the right password connects.
TEST(MqttClient, RefusedLoginIsOneLineWithoutThePassword) {
    test::MosquittoBroker broker(std::vector<test::MosquittoBroker::User>{{"rec", "Right-pw-77"}});
    ASSERT_TRUE(broker.ok()) << broker.log();
    test::LogCapture capture;
    {
        MqttClient client(settingsFor(broker, "rec:Wrong-pw-42"), {});
        std::string error;
        ASSERT_TRUE(client.start(error));
        std::this_thread::sleep_for(3500ms);  // the first try and two retries
        EXPECT_FALSE(client.connected());
        client.stop();
    }
    const auto all = capture.all();
    for (const std::string& l : all) EXPECT_EQ(l.find("Wrong-pw-42"), std::string::npos) << l;
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& l) { return l.find("not authorised") != std::string::npos; }),
              1)
        << ::testing::PrintToString(all);
    MqttClient right(settingsFor(broker, "rec:Right-pw-77"), {});
    std::string error;
    ASSERT_TRUE(right.start(error));
    EXPECT_TRUE(waitUntil([&] { return right.connected(); }));
}

void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

template <class Done>
bool qtWaitUntil(Done done, int ms = 10000) {
    for (int i = 0; i < ms / 10 && !done(); ++i) QTest::qWait(10);
    return done();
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
