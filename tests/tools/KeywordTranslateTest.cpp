// The keyword translation's request and reply, and its transfers against a service of the test's own
// on 127.0.0.1: answers, refused answers that leave the photo as it was, a stalled or dripping transfer,
// Cancel and a proxy.
#include "FakeTranslateServer.h"
#include "TestSupport.h"
#include "base/qmIniRegistry.h"
#include "core/BatchProgress.h"
#include "core/MetaEdit.h"
#include "tools/KeywordEdit.h"
#include "tools/qmKeyWordsTrans.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTcpServer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

using testsupport::TFakeTranslateServer;

// An answer as the service frames it, with the translatedText value given as JSON.
QByteArray Framed(const QByteArray& translatedText, const QByteArray& status = "200")
{
    return R"({"responseData":{"translatedText":)" + translatedText +
           R"(},"responseDetails":null,"responseStatus":)" + status + "}";
}

TEST(KeywordTranslate, ParseTranslateReply)
{
    struct Case
    {
        const char* Name;
        QByteArray Reply;
        std::optional<QString> Expected; // none: refused
        const char* Why = "";            // the start of the reason when refused
    };
    const char* none = "The translation service's answer holds no translation";
    const char* control = "The translation service's answer holds control characters";
    const Case cases[] = {
        {"two keywords", TFakeTranslateServer::Reply(QStringLiteral("\"Sonnenuntergang\",\"Strand\"")),
         QStringLiteral("Sonnenuntergang;Strand")},
        {"apostrophe entity", Framed(R"("l\u0026#39;aube")"), QStringLiteral("l'aube")},
        {"escaped quote", Framed(R"("a \"b\" c")"), QStringLiteral("a \"b\" c")},
        {"non-ASCII by escape and as UTF-8", Framed("\"Stra\\u00dfe \xC3\xA9t\xC3\xA9\""),
         QStringLiteral(u"Straße été")},
        {"surrogate pair", Framed(R"("\ud83d\ude00")"), QStringLiteral(u"\U0001F600")},
        {"backslash and slash", Framed(R"("a\\b\/c")"), QStringLiteral("a\\b/c")},
        {"blanks trimmed after the entities", Framed(R"(" \u0026quot;Strand\u0026quot; ")"),
         QStringLiteral("Strand")},
        {"empty translation", Framed(R"("")"), std::nullopt, none},
        {"translation of , alone", Framed(R"(",")"), std::nullopt, none},
        {"status 403 with a translation", Framed(R"("Suspended IP")", "403"), std::nullopt,
         "The translation service refused the request: responseStatus 403"},
        {"status as text", Framed(R"("Strand")", R"("200")"), std::nullopt,
         "The translation service refused the request: responseStatus not a number"},
        {"no status", R"({"responseData":{"translatedText":"Strand"}})", std::nullopt,
         "The translation service refused the request: responseStatus missing"},
        {"translatedText elsewhere", R"({"x":{"translatedText":"Strand"},"responseStatus":200})",
         std::nullopt, none},
        {"no responseData", R"({"responseData":null,"responseStatus":200})", std::nullopt, none},
        {"translatedText not a string", Framed("null"), std::nullopt, none},
        {"NUL", Framed(R"("Sonnen\u0000untergang")"), std::nullopt, control},
        {"line break", Framed(R"("Sonnen\r\nuntergang")"), std::nullopt, control},
        {"file separator", Framed(R"("Sonnen\u001cuntergang")"), std::nullopt, control},
        {"C1 control", Framed(R"("Sonnen\u0085untergang")"), std::nullopt, control},
        {"cut off", R"({"responseData":{"translatedText":"Sonnen)", std::nullopt, none},
        {"junk after the object", Framed(R"("Strand")") + "x", std::nullopt, none},
        {"an array", "[1]", std::nullopt, none},
        {"empty body", "", std::nullopt, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString translation = QStringLiteral("unchanged");
        QString reason;
        EXPECT_EQ(TfmKeyWordTrans::ParseTranslateReply(c.Reply, translation, reason), c.Expected.has_value());
        EXPECT_EQ(translation, c.Expected.value_or(QStringLiteral("unchanged")));
        EXPECT_EQ(reason.left(qsizetype(strlen(c.Why))), QString::fromLatin1(c.Why)) << reason.toStdString();
    }
}

TEST(KeywordTranslate, BuildRequestUrl)
{
    struct Case
    {
        const char* Name;
        QString Keywords;
        const char* Source;
        const char* Target;
        QByteArray Query;
    };
    const Case cases[] = {
        {"two keywords as the table joins them", QStringLiteral("sunset; beach"), "en", "de",
         "v=1.0&q=%22sunset%22%2C%22beach%22&langpair=en%7Cde"},
        {"blank inside a keyword", QStringLiteral("red sky"), "fr", "it",
         "v=1.0&q=%22red+sky%22&langpair=fr%7Cit"},
        {"empty piece between two ;", QStringLiteral("a;;b"), "en", "en",
         "v=1.0&q=%22a%22%2C%22%22%2C%22b%22&langpair=en%7Cen"},
        {"trailing ; adds nothing", QStringLiteral("a; "), "en", "ru", "v=1.0&q=%22a%22&langpair=en%7Cru"},
        {"UTF-8 bytes, upper-case hex", QStringLiteral(u"Straße"), "de", "en",
         "v=1.0&q=%22Stra%C3%9Fe%22&langpair=de%7Cen"},
        {"reserved characters encoded", QStringLiteral("a&b=c+d"), "en", "de",
         "v=1.0&q=%22a%26b%3Dc%2Bd%22&langpair=en%7Cde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TfmKeyWordTrans::BuildRequestUrl(QStringLiteral("http://svc.test"),
                                                   QString::fromLatin1(c.Source),
                                                   QString::fromLatin1(c.Target), c.Keywords),
                  "http://svc.test/ajax/services/language/translate?" + c.Query);
    }
}

TEST(KeywordTranslate, GetProxyAndTheEnvironmentsProxy)
{
    struct Case
    {
        const char* Name;
        const char* List;
        const char* Host;
        int Port;
    };
    const Case lists[] = {
        {"http entry among others", "http=proxy.lan:8080;https=secure.lan:443", "proxy.lan", 8080},
        {"host and port alone", "cache.lan:3128", "cache.lan", 3128},
        {"no colon: no proxy", "cache.lan", "", 0},
        {"port not a number", "cache.lan:abc", "cache.lan", 0},
        {"empty", "", "", 0},
    };
    for (const Case& c : lists) {
        SCOPED_TRACE(c.Name);
        const TProxySetting proxy = TfmKeyWordTrans::GetProxy(QString::fromLatin1(c.List));
        EXPECT_EQ(proxy.Host, QString::fromLatin1(c.Host));
        EXPECT_EQ(proxy.Port, c.Port);
    }

    const Case environment[] = {
        {"URL form", "http://proxy.lan:3128/", "proxy.lan", 3128},
        {"URL without port", "http://proxy.lan", "proxy.lan", 80},
        {"user part dropped", "http://user:secret@proxy.lan:8080", "proxy.lan", 8080},
        {"host and port", "proxy.lan:8000", "proxy.lan", 8000},
        {"unset", nullptr, "", 0},
    };
    for (const Case& c : environment) {
        SCOPED_TRACE(c.Name);
        if (c.List)
            setenv("http_proxy", c.List, 1);
        else
            unsetenv("http_proxy");
        const TProxySetting proxy = TfmKeyWordTrans::GetProxy(TfmKeyWordTrans::ReadSystemProxy());
        EXPECT_EQ(proxy.Host, QString::fromLatin1(c.Host));
        EXPECT_EQ(proxy.Port, c.Port);
    }
    unsetenv("http_proxy");
}

class KeywordTranslateTransfer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("http_proxy");
        ASSERT_TRUE(server_.Listening());
        MakeForm();
    }

    void MakeForm()
    {
        form_.reset(TfmParent::Create<TfmKeyWordTrans>());
        form_->ServiceBase = server_.Base();
        form_->Deadline = 5000;
    }

    // Translates keywords from English into German; false with the reason.
    bool Translate(QString& keywords, QString& reason)
    {
        return form_->Translate(QStringLiteral("en"), QStringLiteral("de"), keywords, reason);
    }

    TFakeTranslateServer server_;
    std::unique_ptr<TfmKeyWordTrans> form_;
};

TEST_F(KeywordTranslateTransfer, AnswersAndFailures)
{
    struct Case
    {
        const char* Name;
        int Status;
        QByteArray Reason;
        QByteArray Body;
        bool Ok;
        QString Text; // the keywords afterwards
        QString Why;  // the start of the reason
        QString Info; // the transfer state shown
    };
    const QByteArray translated =
        TFakeTranslateServer::Reply(QStringLiteral("\"Sonnenuntergang\",\"Strand\""));
    const Case cases[] = {
        {"translation", 200, "OK", translated, true, QStringLiteral("Sonnenuntergang;Strand"), QString(),
         QStringLiteral("Received ") + QString::number(translated.size()) + QStringLiteral(" bytes")},
        {"reply without translatedText", 200, "OK", R"({"responseData":null,"responseStatus":200})", false,
         QStringLiteral("sunset; beach"),
         QStringLiteral("The translation service's answer holds no translation"),
         QStringLiteral("Received 42 bytes")},
        {"translation of ; alone", 200, "OK", TFakeTranslateServer::Reply(QStringLiteral(",")), false,
         QStringLiteral("sunset; beach"), QStringLiteral("The translation service's answer"), QString()},
        {"503", 503, "Service Unavailable", "busy", false, QStringLiteral("sunset; beach"),
         QStringLiteral("Failed : 503 Service Unavailable"),
         QStringLiteral("Failed : 503 Service Unavailable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        server_.Status = c.Status;
        server_.Reason = c.Reason;
        server_.Body = c.Body;
        QString keywords = QStringLiteral("sunset; beach");
        QString reason;
        EXPECT_EQ(Translate(keywords, reason), c.Ok);
        EXPECT_EQ(keywords, c.Text);
        EXPECT_TRUE(reason.startsWith(c.Why)) << reason.toStdString();
        if (!c.Info.isEmpty()) {
            EXPECT_EQ(form_->InfoLabel->text(), c.Info);
        }
    }
    ASSERT_EQ(server_.Targets.size(), 4);
    EXPECT_EQ(server_.Targets[0],
              "/ajax/services/language/translate?v=1.0&q=%22sunset%22%2C%22beach%22&langpair=en%7Cde");
}

TEST_F(KeywordTranslateTransfer, ARefusedPortFailsWithTheReason)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    form_->ServiceBase = QStringLiteral("http://127.0.0.1:") + QString::number(port);
    QString keywords = QStringLiteral("sunset");
    QString reason;
    EXPECT_FALSE(Translate(keywords, reason));
    EXPECT_EQ(keywords, QStringLiteral("sunset"));
    EXPECT_FALSE(reason.isEmpty());
}

TEST_F(KeywordTranslateTransfer, AStalledTransferEndsAtTheDeadline)
{
    server_.Silent = true;
    form_->Deadline = 300;
    QString keywords = QStringLiteral("sunset");
    QString reason;
    EXPECT_FALSE(Translate(keywords, reason));
    EXPECT_EQ(keywords, QStringLiteral("sunset"));
    EXPECT_EQ(reason, QStringLiteral("The server did not answer within 0.3 s"));
    EXPECT_EQ(server_.Targets.size(), 1);
}

TEST_F(KeywordTranslateTransfer, CancelEndsADrippingTransferAtOnce)
{
    TBatchProgress progress;
    form_->CancelSource = &progress;
    form_->Deadline = 60000;
    server_.Body = TFakeTranslateServer::Reply(QStringLiteral("\"Strand\""));
    server_.DripMs = 400;
    // The wait form's Cancel, pressed once the first byte is in.
    server_.OnDrip = [&](int dripped) {
        if (dripped == 1)
            progress.Cancel();
    };
    QString keywords = QStringLiteral("beach");
    QString reason;
    EXPECT_FALSE(Translate(keywords, reason));
    EXPECT_EQ(reason, QStringLiteral("Cancelled"));
    EXPECT_EQ(keywords, QStringLiteral("beach"));
    // Ended within the byte's own event: no second byte was waited for.
    EXPECT_EQ(server_.Dripped, 1);

    // Cancelled before the next file's request: it is not even sent.
    EXPECT_FALSE(Translate(keywords, reason));
    EXPECT_EQ(reason, QStringLiteral("Cancelled"));
    EXPECT_EQ(server_.Targets.size(), 1);
}

TEST_F(KeywordTranslateTransfer, TheEnvironmentsProxyGetsTheRequestInAbsoluteForm)
{
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(server_.Port()) + "/").c_str(), 1);
    MakeForm();
    unsetenv("http_proxy");
    // The service's host is never looked up: the proxy is asked for it.
    form_->ServiceBase = QStringLiteral("http://translate.invalid");
    server_.Body = TFakeTranslateServer::Reply(QStringLiteral("\"Strand\""));
    QString keywords = QStringLiteral("beach");
    QString reason;
    EXPECT_TRUE(Translate(keywords, reason)) << reason.toStdString();
    EXPECT_EQ(keywords, QStringLiteral("Strand"));
    ASSERT_EQ(server_.Targets.size(), 1);
    EXPECT_EQ(
        server_.Targets[0],
        "http://translate.invalid/ajax/services/language/translate?v=1.0&q=%22beach%22&langpair=en%7Cde");
}

TEST_F(KeywordTranslateTransfer, OnlyASoundAnswerIsWrittenIntoThePhoto)
{
    testsupport::TempDir dir;
    const std::filesystem::path file = testsupport::CopyCorpusFile("Canon_40D.jpg", dir.path());
    if (file.empty())
        GTEST_SKIP() << "corpus not available";
    const QString path = QString::fromStdString(file.string());
    QString reason;
    ASSERT_TRUE(StoreIptcFields(path, {{QStringLiteral("Keywords"), QStringLiteral("sunset; beach")}}, 1,
                                false, reason))
        << reason.toStdString();
    form_->CodePage = 1;
    form_->cbBackUp->setChecked(false);
    form_->Deadline = 300;
    // A host of its own name that a redirect may point at; it must never be asked.
    TFakeTranslateServer elsewhere;
    elsewhere.Body = TFakeTranslateServer::Reply(QStringLiteral("\"Elsewhere\""));
    const QByteArray elsewhereUrl =
        "http://localhost:" + QByteArray::number(elsewhere.Port()) + "/ajax/services/language/translate";

    struct Case
    {
        const char* Name;
        int Status;
        QByteArray Phrase;
        QByteArray Body;
        const char* Why;      // the start of the reason; empty: written
        QByteArray Headers{}; // further header lines
        bool NoLength = false;
        int DripMs = 0;
    };
    const QByteArray sound = TFakeTranslateServer::Reply(QStringLiteral("\"Sonnenuntergang\",\"Strand\""));
    const QByteArray huge = sound + QByteArray(2 * 1024 * 1024, ' ');
    const char* tooLarge = "The server's answer is larger than 1024 KiB";
    const char* redirected = "The server sent the request on to ";
    const QByteArray location = "Location: " + elsewhereUrl + "\r\n";
    const QByteArray plainLocation =
        "Location: " + server_.Base().toLatin1() + "/ajax/services/language/translate\r\n";
    const Case cases[] = {
        {"status 403 inside a 200", 200, "OK", Framed(R"("Suspended IP")", "403"),
         "The translation service refused the request: responseStatus 403"},
        {"HTTP 403 with a translation", 403, "Forbidden", sound, "Failed : 403 Forbidden"},
        {"HTTP 500", 500, "Internal Server Error", "oops", "Failed : 500 Internal Server Error"},
        {"HTTP 204", 204, "No Content", "", "Failed : 204 No Content"},
        {"control characters", 200, "OK", Framed(R"("Sonnen\u0000unter\r\ngang\u001c")"),
         "The translation service's answer holds control characters"},
        {"2 MiB announced", 200, "OK", huge, tooLarge},
        {"2 MiB unannounced", 200, "OK", huge, tooLarge, {}, true},
        {"a byte at a time past the deadline",
         200,
         "OK",
         sound,
         "The server did not answer within 0.3 s",
         {},
         false,
         20},
        {"redirect to another host", 302, "Found", "", redirected, location},
        {"redirect to the same host without https", 302, "Found", "", redirected, plainLocation},
        {"sound answer", 200, "OK", sound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        server_.Status = c.Status;
        server_.Reason = c.Phrase;
        server_.Body = c.Body;
        server_.Headers = c.Headers;
        server_.NoLength = c.NoLength;
        server_.DripMs = c.DripMs;
        const std::vector<uint8_t> before = testsupport::ReadFileBytes(file);
        const bool written = *c.Why == 0;
        EXPECT_EQ(form_->TranslateFile(path, reason = QString()),
                  written ? TBatchResult::Done : TBatchResult::Failed);
        EXPECT_EQ(reason.left(qsizetype(strlen(c.Why))), QString::fromLatin1(c.Why)) << reason.toStdString();
        QStringList lines;
        ASSERT_TRUE(form_->LoadIptc(path, lines, reason));
        if (written) {
            EXPECT_TRUE(lines.contains(QStringLiteral("Keywords=Sonnenuntergang; Strand")))
                << lines.join('|').toStdString();
        } else {
            EXPECT_EQ(testsupport::ReadFileBytes(file), before);
            EXPECT_TRUE(lines.contains(QStringLiteral("Keywords=sunset; beach")))
                << lines.join('|').toStdString();
        }
    }
    EXPECT_TRUE(elsewhere.Targets.isEmpty());
}

TEST_F(KeywordTranslateTransfer, OnlyTheKeywordsLineIsTranslated)
{
    server_.Body = TFakeTranslateServer::Reply(QStringLiteral("\"Strand\""));
    QStringList lines{QStringLiteral("ObjectName=beach"), QStringLiteral("keywords=beach")};
    QString reason;
    EXPECT_TRUE(form_->TranslateKeywords(QStringLiteral("en"), QStringLiteral("de"), lines, reason));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("ObjectName=beach"), QStringLiteral("keywords=Strand")}));

    // No keywords: nothing to write, and no failure to tell.
    QStringList none{QStringLiteral("ObjectName=beach")};
    EXPECT_FALSE(
        form_->TranslateKeywords(QStringLiteral("en"), QStringLiteral("de"), none, reason = QString()));
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_EQ(server_.Targets.size(), 1);
}

} // namespace

namespace {

TEST(KeywordTranslate, TheListsAndTheBackupBoxKeepTheirChoiceAndABadIndexFallsBack)
{
    struct Case
    {
        const char* Name;
        int From, To;           // stored before the dialog opens
        int ShownFrom, ShownTo; // what the lists show
        const char* Source;
        const char* Target;
    };
    const Case cases[] = {
        {"stored choice", 5, 3, 5, 3, "ru", "es"},
        {"indexes no row has", 6, -1, 0, 1, "en", "fr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRegestrySettings settings;
        settings.WriteTrFrom(c.From);
        settings.WriteTrTo(c.To);
        settings.WriteUseBackUp(false);
        {
            const std::unique_ptr<TfmKeyWordTrans> form(TfmParent::Create<TfmKeyWordTrans>());
            EXPECT_EQ(form->cbTrFrom->count(), 6);
            EXPECT_EQ(form->cbTrFrom->currentIndex(), c.ShownFrom);
            EXPECT_EQ(form->cbTrTo->currentIndex(), c.ShownTo);
            EXPECT_EQ(form->SourceCode(), QString::fromLatin1(c.Source));
            EXPECT_EQ(form->TargetCode(), QString::fromLatin1(c.Target));
            EXPECT_FALSE(form->cbBackUp->isChecked());
            form->cbTrTo->setCurrentIndex(2);
            form->cbBackUp->setChecked(true);
        }
        // Kept when the dialog goes, whatever closed it.
        EXPECT_EQ(settings.ReadTrFrom(), c.ShownFrom);
        EXPECT_EQ(settings.ReadTrTo(), 2);
        EXPECT_TRUE(settings.ReadUseBackUp());
    }
}

} // namespace
