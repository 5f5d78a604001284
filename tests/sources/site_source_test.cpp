// A remote site's raw topic as a byte source, against a real mosquitto.
#include "sources/site_source.h"

#include <gtest/gtest.h>

#include <fstream>

#include "log_capture.h"
#include "mosquitto_broker.h"
#include "mqtt/mqtt_client.h"
#include "source_taker.h"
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

// The site's raw messages are the source's reads; the site's "offline" and a
// lost broker lose the source, which opens again once the site is back. The
// source is up once the broker has granted its subscriptions.
TEST(SiteSource, ReadsTheSiteAndIsLostWhileItIsOffline) {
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

    SiteSource source(BrokerOptions{broker.url("plant/s9"), {}, {}, {}, {}});
    test::Taker taker(source);
    ASSERT_EQ(source.open(), OpenResult::Ok);
    ASSERT_TRUE(qtWaitUntil([&] { return taker.ups == 1; }));
    const std::vector<std::uint8_t> bytes{0x55, 0xa5, 0x00, 0xff, 0x10};
    site.publish("plant/s9/raw", bytes, 0);
    site.publish("plant/s9/raw", bytes, 0);
    EXPECT_TRUE(qtWaitUntil([&] { return taker.got.size() == 10; }));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), taker.got.begin()));

    site.publish("plant/s9/status", std::string("offline"), 1, true);
    ASSERT_TRUE(qtWaitUntil([&] { return taker.lost == 1; }));
    EXPECT_EQ(source.troubleText(), "the site is offline");
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(source.open(), OpenResult::Failed) << "the site is offline";
    EXPECT_EQ(source.openError(), "the site is offline");
    site.publish("plant/s9/status", std::string("online"), 1, true);
    EXPECT_TRUE(qtWaitUntil([&] { return source.open() != OpenResult::Failed && source.isOpen(); }));

    broker.stop();
    EXPECT_TRUE(qtWaitUntil([&] { return taker.lost == 2; }));
    EXPECT_NE(source.troubleText().find("no connection to the broker"), std::string::npos) << source.troubleText();
    EXPECT_FALSE(source.lostForGood()) << "a broker that is away may come back";
    EXPECT_EQ(source.open(), OpenResult::Failed);
    ASSERT_TRUE(broker.start());
    EXPECT_TRUE(qtWaitUntil([&] { return source.open() != OpenResult::Failed && source.isOpen(); }, 15000));
    site.stop(0);
    source.close();
}

// The monitor's --mqtt-password-file: the password comes from the file, the
// URL names only the user.
TEST(SiteSource, TakesThePasswordFromAFile) {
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
    SiteSource source(BrokerOptions{broker.url("plant/s2", "view"), pwFile, {}, {}, {}});
    test::Taker taker(source);
    ASSERT_EQ(source.open(), OpenResult::Ok);
    ASSERT_TRUE(qtWaitUntil([&] { return taker.ups == 1; }));
    site.publish("plant/s2/raw", std::vector<std::uint8_t>{0xa5, 0x01}, 0);
    EXPECT_TRUE(qtWaitUntil([&] { return taker.got.size() == 2; }));
    source.close();

    // A wrong password in the file never connects: the source is lost with
    // the broker's refusal as its cause.
    std::ofstream(pwFile) << "not-it\n";
    SiteSource wrong(BrokerOptions{broker.url("plant/s2", "view"), pwFile, {}, {}, {}});
    test::Taker refused(wrong);
    wrong.open();
    ASSERT_TRUE(qtWaitUntil([&] { return refused.lost == 1; }));
    EXPECT_NE(wrong.troubleText().find("refused"), std::string::npos) << wrong.troubleText();
    EXPECT_TRUE(wrong.lostForGood()) << "the same until the password is mended";
    EXPECT_EQ(refused.ups, 0);
    EXPECT_FALSE(wrong.counters().connected);
    // Opened again (a recorder's retry), it fails at once with the reason.
    wrong.close();
    EXPECT_EQ(wrong.open(), OpenResult::Failed);
    EXPECT_NE(wrong.openError().find("not authorised"), std::string::npos) << wrong.openError();
    site.stop(0);
}

TEST(SiteSource, RefusesAnAddressWithoutSiteOrWithBrokenParts) {
    ensureApp();
    SiteSource noSite(BrokerOptions{"mqtt://127.0.0.1:1883/only-prefix", {}, {}, {}, {}});
    EXPECT_EQ(noSite.open(), OpenResult::Failed);
    EXPECT_NE(noSite.openFailureHint().find("PREFIX/SITE"), std::string::npos);
    SiteSource broken(BrokerOptions{"mqtt://u:Secret-pw@127.0.0.1:0/p/s", {}, {}, {}, {}});
    EXPECT_EQ(broken.open(), OpenResult::Failed);
    EXPECT_EQ(broken.openFailureHint().find("Secret-pw"), std::string::npos);
    EXPECT_EQ(broken.openError().find("Secret-pw"), std::string::npos);
    EXPECT_EQ(broken.name().find("Secret-pw"), std::string::npos);
}
}  // namespace
}  // namespace orlix
