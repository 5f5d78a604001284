// Delivering notices for real: webhooks to an HTTP server of the test,
// e-mail through msmtp to an SMTP sink, MQTT through the publish function;
// retries, the bounds per receiver and what the log says.
#include "hub/notifier.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QTemporaryDir>
#include <algorithm>

#include "log_capture.h"
#include "notice_sinks.h"
#include "wait_until.h"

namespace orlix::hub {
namespace {

using namespace std::chrono_literals;
using test::HttpReceiver;
using test::qtWaitUntil;

constexpr Micros kMarch = 1'773'483'825 * kMicrosPerSecond;  // 2026-03-14T10:23:45Z

// A raise at `site` with `message`, as the hub would notify it.
struct Raise {
    Alarm alarm;
    AlarmChange change;
    Raise(std::string site, std::string_view message) : alarm(newAlarm(std::move(site), "Err")) {
        change = raiseAlarm(alarm, kMarch, message).changes.at(0);
    }
};

Receiver receiver(std::string name, ReceiverType type, std::string url = "") {
    Receiver r;
    r.name = std::move(name);
    r.type = type;
    r.url = std::move(url);
    if (type == ReceiverType::Email) {
        r.to = {"ops@example.com"};
        r.from = "hub@example.com";
    }
    return r;
}

Notice notice(const Receiver& to, const Raise& raise = Raise("north", "EEPROM")) {
    return alarmNotice(to, raise.alarm, raise.change, QTimeZone("Europe/Berlin"));
}

// Retries after milliseconds instead of minutes.
NotifierSettings quick(std::vector<std::chrono::milliseconds> retries = {20ms, 20ms, 20ms}) {
    NotifierSettings s;
    s.retryDelays = std::move(retries);
    return s;
}

// A Notifier whose reports and publishes are kept.
struct Fixture {
    std::vector<DeliveryReport> reports;
    std::vector<std::pair<std::string, std::string>> published;
    bool publishAccepts = true;
    Notifier notifier;

    explicit Fixture(NotifierSettings settings = quick(), bool withPublish = true)
        : notifier(std::move(settings), [this](const DeliveryReport& r) { reports.push_back(r); },
                   withPublish ? Notifier::Publish([this](const std::string& site, const std::string& payload) {
                       published.emplace_back(site, payload);
                       return publishAccepts;
                   })
                               : Notifier::Publish()) {}
    bool finalReports(std::size_t n) {
        return qtWaitUntil([&] { return std::count_if(reports.begin(), reports.end(),
                                                      [](const DeliveryReport& r) { return r.final; }) >= long(n); });
    }
};

class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureCoreApp("hub_tests");
        // Straight to 127.0.0.1, whatever proxy the environment names.
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }
};

TEST_F(NotifierTest, WebhookPostsTheNoticeIntactWithTheUrlsCredentialsAsBasicAuthorization) {
    HttpReceiver http({204});
    Fixture f;
    const Receiver ops = receiver("ops", ReceiverType::Webhook, http.url("alice:s%C3%A9same@"));
    const Notice n = notice(ops, Raise("Nord-Süd 北", "Überdruck \"Pd\""));
    ASSERT_TRUE(f.notifier.send(n));
    ASSERT_TRUE(f.finalReports(1));

    ASSERT_EQ(f.reports.size(), 1u);
    const DeliveryReport& r = f.reports[0];
    EXPECT_TRUE(r.delivered);
    EXPECT_EQ(r.detail, "HTTP 204 OK");
    EXPECT_EQ(r.receiver, "ops");
    EXPECT_EQ(r.site, "Nord-Süd 北");
    EXPECT_EQ(r.source, "Err");
    EXPECT_EQ(r.kind, ReceiverType::Webhook);
    EXPECT_EQ(r.attempt, 1);
    ASSERT_EQ(http.requests().size(), 1u);
    const HttpReceiver::Request& got = http.requests()[0];
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/hooks/alarm");
    EXPECT_EQ(got.body.toStdString(), n.json);
    const QJsonObject body = QJsonDocument::fromJson(got.body).object();
    EXPECT_EQ(body["site"].toString(), "Nord-Süd 北");
    EXPECT_EQ(body["message"].toString(), "Überdruck \"Pd\"");
    EXPECT_EQ(got.headers.at("content-type"), "application/json");
    EXPECT_EQ(QByteArray::fromBase64(got.headers.at("authorization").mid(6)), "alice:sésame");
    EXPECT_EQ(f.notifier.pending(), 0u);
}

TEST_F(NotifierTest, AServerErrorIsTriedAgainAndDeliveredOnce) {
    HttpReceiver http({500, 200});
    Fixture f;
    test::LogCapture log;
    ASSERT_TRUE(f.notifier.send(notice(receiver("ops", ReceiverType::Webhook, http.url()))));
    ASSERT_TRUE(f.finalReports(1));

    ASSERT_EQ(f.reports.size(), 2u);
    EXPECT_FALSE(f.reports[0].delivered);
    EXPECT_FALSE(f.reports[0].final);
    EXPECT_EQ(f.reports[0].detail, "HTTP 500 Internal Server Error");
    EXPECT_TRUE(f.reports[1].delivered);
    EXPECT_EQ(f.reports[1].attempt, 2);
    ASSERT_EQ(http.requests().size(), 2u);
    EXPECT_EQ(http.requests()[0].body, http.requests()[1].body);
    EXPECT_EQ(f.notifier.pending(), 0u);  // nothing more will be sent
    const auto lines = log.of(log::kHub);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("warning|notifying ops (webhook http://127.0.0.1:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("failed: HTTP 500 Internal Server Error"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("info|notifying ops (webhook"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("works again, after 1 failed attempts"), std::string::npos) << lines[1];
}

TEST_F(NotifierTest, AnUnreachableReceiverIsLoggedOnceWithItsCauseAndNoSecretsThenGivenUp) {
    const std::string url =
        "http://alice:s3cret@127.0.0.1:" + std::to_string(test::closedPort()) + "/hooks/T0K3N?key=k3y";
    Fixture f;
    test::LogCapture log;
    ASSERT_TRUE(f.notifier.send(notice(receiver("ops", ReceiverType::Webhook, url))));
    ASSERT_TRUE(f.notifier.send(notice(receiver("ops", ReceiverType::Webhook, url))));
    ASSERT_TRUE(f.finalReports(2));

    ASSERT_EQ(f.reports.size(), 8u);  // two notices, each tried 1 + 3 times
    for (const DeliveryReport& r : f.reports) {
        EXPECT_FALSE(r.delivered);
        EXPECT_EQ(r.detail, "connection refused");
        EXPECT_EQ(r.final, r.attempt == 4);
    }
    const auto lines = log.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("failed: connection refused"), std::string::npos) << lines[0];
    for (const char* secret : {"alice", "s3cret", "T0K3N", "k3y"}) EXPECT_EQ(lines[0].find(secret), std::string::npos);
    EXPECT_EQ(f.notifier.pending(), 0u);
}

TEST_F(NotifierTest, AWebhookThatDoesNotAnswerTimesOut) {
    HttpReceiver http({0});
    NotifierSettings s = quick({});
    s.transferTimeout = 300ms;
    Fixture f(s);
    ASSERT_TRUE(f.notifier.send(notice(receiver("ops", ReceiverType::Webhook, http.url()))));
    ASSERT_TRUE(f.finalReports(1));
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_FALSE(f.reports[0].delivered);
    EXPECT_EQ(f.reports[0].detail, "no answer within 300 ms");
    EXPECT_EQ(http.requests().size(), 1u);
}

// A receiver that does not answer fills its own queue only; the notices
// beyond the bound are reported and logged once, and one at a time is sent.
TEST_F(NotifierTest, PendingNoticesAreBoundedPerReceiver) {
    HttpReceiver silent({0, 0, 0}), up;
    NotifierSettings s = quick();
    s.maxPendingPerReceiver = 2;
    s.maxInFlightPerReceiver = 1;
    Fixture f(s);
    test::LogCapture log;
    const Receiver slow = receiver("slow", ReceiverType::Webhook, silent.url());
    EXPECT_TRUE(f.notifier.send(notice(slow)));
    EXPECT_TRUE(f.notifier.send(notice(slow)));
    EXPECT_FALSE(f.notifier.send(notice(slow)));
    EXPECT_FALSE(f.notifier.send(notice(slow)));
    ASSERT_TRUE(f.notifier.send(notice(receiver("fast", ReceiverType::Webhook, up.url()))));
    ASSERT_TRUE(qtWaitUntil([&] { return f.reports.size() == 3 && silent.requests().size() == 1; }));

    EXPECT_EQ(f.reports[0].attempt, 0);
    EXPECT_EQ(f.reports[0].detail, "dropped unsent: 2 notices are pending for this receiver");
    EXPECT_EQ(f.reports[1].attempt, 0);
    EXPECT_EQ(f.reports[2].receiver, "fast");
    EXPECT_TRUE(f.reports[2].delivered);
    EXPECT_EQ(f.notifier.pending("slow"), 2u);
    EXPECT_EQ(f.notifier.pending(), 2u);
    const auto lines = log.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("notifying slow (webhook"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("new notices are dropped while 2 notices are pending"), std::string::npos) << lines[0];
}

std::string withLfLineEnds(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

std::string msmtpCommand(int port) {
    return std::string(ORLIX_MSMTP) + " --host=127.0.0.1 --port=" + std::to_string(port) +
           " --auth=off --tls=off --from=hub@example.com -t";
}

TEST_F(NotifierTest, EmailGoesThroughTheSendmailCommandWholeAndToItsRecipientsOnly) {
    test::SmtpSink sink;
    ASSERT_TRUE(qtWaitUntil([&] { return sink.port() != 0; }));
    NotifierSettings s = quick({});
    s.sendmailCommand = msmtpCommand(sink.port());
    Fixture f(s);
    const Raise raise("Nord-Süd 北\r\nBcc: intruder@example.com", "Überdruck\r\nCc: other@example.com\n.\n");
    const Notice n = notice(receiver("night", ReceiverType::Email), raise);
    ASSERT_TRUE(f.notifier.send(n));
    ASSERT_TRUE(f.finalReports(1));
    ASSERT_TRUE(f.reports[0].delivered) << f.reports[0].detail;
    EXPECT_EQ(f.reports[0].detail, "exit status 0");
    EXPECT_EQ(f.reports[0].kind, ReceiverType::Email);

    ASSERT_TRUE(qtWaitUntil([&] { return !sink.mails().empty(); }));
    ASSERT_EQ(sink.mails().size(), 1u);
    const test::SmtpSink::Mail& mail = sink.mails()[0];
    EXPECT_EQ(mail.from, "hub@example.com");
    EXPECT_EQ(mail.to, std::vector<std::string>{"ops@example.com"});
    // msmtp puts a Message-ID in front; the rest arrives as written.
    const std::string got = withLfLineEnds(mail.data);
    EXPECT_TRUE(got.ends_with(n.email)) << got;
    EXPECT_NE(got.find("Site: Nord-Süd 北  Bcc: intruder@example.com\n"), std::string::npos) << got;
}

TEST_F(NotifierTest, AFailingSendmailCommandIsAFailedDeliveryWithItsCause) {
    const std::string sleeper = "/bin/sleep 30";
    const struct {
        std::string command, detail;
    } cases[] = {
        {"/bin/sh -c \"cat >/dev/null; echo mail refused >&2; echo '  no relay' >&2; exit 1\"",
         "exit status 1: mail refused; no relay"},
        {msmtpCommand(test::closedPort()), "exit status 75: msmtp: cannot connect to 127.0.0.1, port"},
        {"/nonexistent/sendmail -t", "cannot run /nonexistent/sendmail: "},
        {"", "no sendmail command is set"},
        {sleeper, "no exit within 300 ms, killed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        NotifierSettings s = quick({});
        s.sendmailCommand = c.command;
        s.sendmailTimeout = c.command == sleeper ? 300ms : 20s;
        Fixture f(s);
        ASSERT_TRUE(f.notifier.send(notice(receiver("night", ReceiverType::Email))));
        ASSERT_TRUE(f.finalReports(1));
        EXPECT_FALSE(f.reports[0].delivered);
        EXPECT_TRUE(f.reports[0].detail.starts_with(c.detail)) << f.reports[0].detail;
    }
}

TEST_F(NotifierTest, DestroyingTheNotifierKillsARunningCommandAndReportsNothing) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    std::vector<DeliveryReport> reports;
    {
        NotifierSettings s = quick({});
        s.sendmailCommand = "/bin/sh -c \"echo $$ > " + pidFile.toStdString() + "; exec sleep 30\"";
        Notifier notifier(s, [&](const DeliveryReport& r) { reports.push_back(r); }, {});
        ASSERT_TRUE(notifier.send(notice(receiver("night", ReceiverType::Email))));
        ASSERT_TRUE(qtWaitUntil([&] { return QFile(pidFile).size() > 0; }));
    }
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.empty());
}

TEST_F(NotifierTest, MqttNoticesGoThroughThePublishFunction) {
    Fixture f;
    const Notice n = notice(receiver("board", ReceiverType::Mqtt), Raise("south", "EEPROM"));
    ASSERT_TRUE(f.notifier.send(n));
    ASSERT_TRUE(f.finalReports(1));
    ASSERT_EQ(f.published.size(), 1u);
    EXPECT_EQ(f.published[0].first, "south");
    EXPECT_EQ(f.published[0].second, n.json);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(n.json)).object()["event"].toString(), "raised");
    EXPECT_TRUE(f.reports[0].delivered);
    EXPECT_EQ(f.reports[0].detail, "queued for the broker");
    EXPECT_EQ(f.reports[0].kind, ReceiverType::Mqtt);

    f.publishAccepts = false;  // the client's queue is full: tried again, then given up
    ASSERT_TRUE(f.notifier.send(n));
    ASSERT_TRUE(f.finalReports(2));
    EXPECT_EQ(f.published.size(), 5u);
    EXPECT_EQ(f.reports.back().detail, "dropped by the broker client (its queue is full)");
    EXPECT_FALSE(f.reports.back().delivered);

    Fixture none(quick({}), false);
    ASSERT_TRUE(none.notifier.send(n));
    ASSERT_TRUE(none.finalReports(1));
    EXPECT_EQ(none.reports[0].detail, "no broker client to publish with");
}

}  // namespace
}  // namespace orlix::hub
