/*
 * Translates the keywords in the IPTC data of the selected images through a web translation
 * service and saves them back. After the user confirms, TranslateFiles runs a TSaveJob whose edit,
 * made by EditOf, turns each file's IPTC into name=value lines and sends the Keywords line through
 * Translate. Translate builds the request with BuildRequestUrl, fetches it with GuardedGet under
 * Deadline and CancelSource, and checks the answer with ParseTranslateReply. The language choices
 * and backup choice are loaded when the dialog is built and saved when it is destroyed.
 */
#include "tools/qmKeyWordsTrans.h"

#include "base/qmIniRegistry.h"
#include "core/MesssagDlg.h"
#include "core/MetaEdit.h"
#include "core/SaveService.h"
#include "core/nvDialogParts.h"
#include "core/qmIptcText.h"
#include "core/qmUtils.h"
#include "imaging/ImageIO.h"
#include "tools/GuardedGet.h"
#include "tools/KeywordEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

namespace {

constexpr int ClientWidth = 334;
constexpr int ClientHeight = 214;

// Keeps an index only when TranslateLanguages has such a row: with five languages, 5 or -1 falls
// back to otherwise.
int LanguageIndex(int index, int otherwise)
{
    return index >= 0 && index < int(TranslateLanguages.size()) ? index : otherwise;
}

// A character no keyword may hold: it would end up in the file's IPTC as it is.
bool HasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

TfmKeyWordTrans::TfmKeyWordTrans(QWidget* owner) : TfmParent(owner)
{
    setObjectName(QStringLiteral("fmKeyWordTrans"));
    setFixedSize(ClientWidth, ClientHeight);
    QFrame* panel = AddDialogPanel(*this);
    InfoLabel = new QLabel(QStringLiteral("It must be the internet connection!"), panel);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    InfoLabel->setWordWrap(true);
    lbTrFrom = new QLabel(QStringLiteral("Translate from"), panel);
    cbTrFrom = new QComboBox(panel);
    cbTrFrom->setObjectName(QStringLiteral("cbTrFrom"));
    lbTrFrom->setBuddy(cbTrFrom);
    lbTrTo = new QLabel(QStringLiteral("Translate to"), panel);
    cbTrTo = new QComboBox(panel);
    cbTrTo->setObjectName(QStringLiteral("cbTrTo"));
    lbTrTo->setBuddy(cbTrTo);
    cbBackUp = new QCheckBox(QStringLiteral("Use backup metadata  "), panel);
    cbBackUp->setObjectName(QStringLiteral("cbBackUp"));
    cbBackUp->setChecked(true);
    AddOkCancel(*this, panel, gbtnOk, gbtnCancel);
    // The files are done before the dialog closes.
    disconnect(gbtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(gbtnOk, &QPushButton::clicked, this, &TfmKeyWordTrans::gbtnOkClick);

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(10, 8, 10, 10);
    grid->addWidget(InfoLabel, 0, 0, 1, 2);
    grid->addWidget(lbTrFrom, 1, 0);
    grid->addWidget(lbTrTo, 1, 1);
    grid->addWidget(cbTrFrom, 2, 0);
    grid->addWidget(cbTrTo, 2, 1);
    grid->addWidget(cbBackUp, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(gbtnOk);
    buttons->addWidget(gbtnCancel);
    grid->addLayout(buttons, 4, 0, 1, 2);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    ApplyLanguage();
    CreateHttpClient();
    LoadSettings();
}

TfmKeyWordTrans::~TfmKeyWordTrans()
{
    // Saving in the destructor keeps the chosen languages and backup choice even when the dialog
    // is closed with Cancel.
    SaveSettings();
}

void TfmKeyWordTrans::ApplyLanguage()
{
    setWindowTitle(LangText("cap_keywrd_trans"));
    cbBackUp->setText(LangText("cap_use_backup"));
    lbTrFrom->setText(LangText("cap_trans_from"));
    lbTrTo->setText(LangText("cap_trans_to"));
    gbtnOk->setText(LangText("cap_ok"));
    gbtnCancel->setText(LangText("cap_cancel"));
}

void TfmKeyWordTrans::LoadSettings()
{
    // Both lists are rebuilt from TranslateLanguages, so their rows follow that table and the
    // stored indexes refer to it.
    for (QComboBox* list : {cbTrFrom, cbTrTo}) {
        list->clear();
        for (const TLangRec& language : TranslateLanguages)
            list->addItem(QString::fromLatin1(language.Name));
    }
    const TRegestrySettings settings;
    cbBackUp->setChecked(settings.ReadUseBackUp());
    // An index from an edited settings file that no list row has falls back to the default.
    cbTrFrom->setCurrentIndex(LanguageIndex(settings.ReadTrFrom(), 0));
    // The defaults differ: row 0 for the source, row 1 for the target.
    cbTrTo->setCurrentIndex(LanguageIndex(settings.ReadTrTo(), 1));
    CodePage = settings.ReadIptcCodePage();
}

void TfmKeyWordTrans::SaveSettings()
{
    const TRegestrySettings settings;
    settings.WriteUseBackUp(cbBackUp->isChecked());
    settings.WriteTrFrom(cbTrFrom->currentIndex());
    settings.WriteTrTo(cbTrTo->currentIndex());
}

void TfmKeyWordTrans::CreateHttpClient()
{
    HttpCli1 = new QNetworkAccessManager(this);
    const TProxySetting proxy = GetProxy(ReadSystemProxy());
    // Set either way: no proxy configured means a direct connection, whatever Qt would pick itself.
    HttpCli1->setProxy(proxy.Host.isEmpty()
                           ? QNetworkProxy(QNetworkProxy::NoProxy)
                           : QNetworkProxy(QNetworkProxy::HttpProxy, proxy.Host, quint16(proxy.Port)));
}

TProxySetting TfmKeyWordTrans::GetProxy(const QString& list, const QString& protocol)
{
    TProxySetting proxy;
    QString entry = list;
    const QString key = protocol + u'=';
    // For "http=proxy:8080;https=other:443" the entry becomes "proxy:8080"; with no ';' after it,
    // left(-1) keeps the rest. A list without the key is parsed whole, so a bare "host:port" from
    // ReadSystemProxy works as is.
    if (const qsizetype at = entry.indexOf(key); at >= 0) {
        entry = entry.mid(at + key.size());
        entry = entry.left(entry.indexOf(u';'));
    }
    const qsizetype colon = entry.indexOf(u':');
    if (colon < 0)
        return proxy;
    proxy.Host = entry.left(colon);
    bool ok = false;
    const int port = entry.mid(colon + 1).toInt(&ok);
    // A port that is not a number or lies outside 1..65535 becomes 0 while the host is kept:
    // "proxy:x" gives host "proxy" and port 0.
    proxy.Port = ok && port > 0 && port <= 65535 ? port : 0;
    return proxy;
}

QString TfmKeyWordTrans::ReadSystemProxy()
{
    // The lower-case variable, as the convention has it.
    const QString value = qEnvironmentVariable("http_proxy").trimmed();
    if (!value.contains(QStringLiteral("://")))
        return value;
    const QUrl url(value);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url.host() + u':' + QString::number(url.port(80));
}

QByteArray TfmKeyWordTrans::BuildRequestUrl(const QString& base, const QString& source, const QString& target,
                                            const QString& keywords)
{
    QStringList quoted;
    // Each piece SplitAtSemicolons returns is quoted and the pieces are joined with commas before
    // form encoding, so pieces cat and dog are sent as the encoding of "cat","dog". The language
    // pair is joined by "%7C", an encoded "|".
    for (const QString& piece : SplitAtSemicolons(keywords))
        quoted.append(u'"' + piece + u'"');
    return base.toUtf8() + TranslateRequestPath + "?v=1.0&q=" + UrlEncodeForm(quoted.join(u',').toUtf8()) +
           "&langpair=" + source.toLatin1() + "%7C" + target.toLatin1();
}

bool TfmKeyWordTrans::ParseTranslateReply(const QByteArray& reply, QString& translation, QString& reason)
{
    const QString noTranslation = QStringLiteral("The translation service's answer holds no translation");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        reason = noTranslation;
        return false;
    }
    const QJsonObject answer = document.object();
    const QJsonValue status = answer.value(QStringLiteral("responseStatus"));
    // The status must be the number 200. A missing or non-numeric status is named as such in the
    // reason.
    if (!status.isDouble() || status.toDouble() != 200) {
        const QString shown = status.isUndefined() ? QStringLiteral("missing")
                              : status.isDouble()  ? QString::number(status.toDouble())
                                                   : QStringLiteral("not a number");
        reason = QStringLiteral("The translation service refused the request: responseStatus ") + shown;
        return false;
    }
    const QJsonValue value =
        answer.value(QStringLiteral("responseData")).toObject().value(QStringLiteral("translatedText"));
    if (!value.isString()) {
        reason = noTranslation;
        return false;
    }
    // Refused rather than cleaned: a removed line break would join two words into one keyword.
    if (HasControlCharacter(value.toString())) {
        reason = QStringLiteral("The translation service's answer holds control characters");
        return false;
    }
    // The quotes sent around each piece are removed in their "&quot;" form, and "&#39;" becomes an
    // apostrophe again. Commas become semicolons, the separator the keywords arrived in.
    QString result = value.toString().remove(QStringLiteral("&quot;")).trimmed();
    result = result.replace(QStringLiteral("&#39;"), QStringLiteral("'")).trimmed();
    result.replace(u',', u';');
    // An answer that leaves nothing, or only a lone separator, counts as no translation.
    if (result.isEmpty() || result == QStringLiteral(";")) {
        reason = noTranslation;
        return false;
    }
    translation = result;
    return true;
}

bool TfmKeyWordTrans::Translate(const QString& source, const QString& target, QString& text, QString& reason)
{
    InfoLabel->setText(QStringLiteral("Loading"));
    TGuardedGetLimits limits;
    limits.DeadlineMs = Deadline;
    const TGuardedGetResult got = GuardedGet(
        *HttpCli1, QNetworkRequest(QUrl::fromEncoded(BuildRequestUrl(ServiceBase, source, target, text))),
        limits, CancelSource);
    // A transport failure or a cancel gives GuardedGet's own reason. An HTTP status other than 200
    // gives "Failed : " with the status and phrase, for example "Failed : 503 Service
    // Unavailable".
    if (!got.Ok || got.Status != 200) {
        reason = got.Ok ? QStringLiteral("Failed : ") + QString::number(got.Status) + u' ' + got.Phrase
                        : got.Reason;
        InfoLabel->setText(reason);
        return false;
    }
    InfoLabel->setText(QStringLiteral("Received ") + QString::number(got.Body.size()) +
                       QStringLiteral(" bytes"));
    // text is replaced only when the reply parses; on failure it still holds the keywords that
    // were sent.
    return ParseTranslateReply(got.Body, text, reason);
}

bool TfmKeyWordTrans::TranslateKeywords(const QString& source, const QString& target, QStringList& lines,
                                        QString& reason)
{
    const QString key = QStringLiteral("Keywords=");
    // Only the first line starting with "Keywords=", in any letter case, is translated, and the
    // key keeps its original case. Without such a line the function returns false and leaves
    // reason unset.
    for (QString& line : lines) {
        if (!line.startsWith(key, Qt::CaseInsensitive))
            continue;
        QString value = line.mid(key.size());
        if (!Translate(source, target, value, reason))
            return false;
        line = line.left(key.size()) + value;
        return true;
    }
    return false;
}

namespace {

// The non-empty IPTC fields of record as name=value lines.
QStringList IptcLines(const TIOParamsVals& record, int codePage)
{
    QStringList lines;
    if (record.IPTC_INFO.Count() == 0)
        return lines;
    const TIptcValues values = IptcValuesOf(record, codePage);
    for (size_t i = 0; i < IptcFields.size(); ++i)
        if (!values[i].isEmpty())
            lines.append(QString::fromLatin1(IptcFields[i].Name) + u'=' + values[i]);
    return lines;
}

} // namespace

bool TfmKeyWordTrans::LoadIptc(const QString& path, QStringList& lines, QString& reason)
{
    lines.clear();
    TImageIO image;
    if (!ReadMetadataRecord(path, image, reason))
        return false;
    lines = IptcLines(image.Params, CodePage);
    return true;
}

TEditOf TfmKeyWordTrans::EditOf()
{
    return [this](const QString&, const TIOParamsVals& record, TMetaEdit& edit, QString& reason) {
        QStringList lines = IptcLines(record, CodePage);
        if (lines.isEmpty())
            return TEditMade::Skip;
        if (!TranslateKeywords(SourceCode(), TargetCode(), lines, reason)) {
            // The user who cancelled needs no box telling so.
            const bool cancelled = CancelSource && CancelSource->IsCancelled();
            // A failure without a reason, such as a record with no Keywords line, and a cancel
            // both skip the file. Only a failure with a reason fails it.
            return reason.isEmpty() || cancelled ? TEditMade::Skip : TEditMade::Fail;
        }
        // Every IPTC line goes into the edit, not only the translated keywords, each split at its
        // first '='.
        for (const QString& line : lines) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals > 0)
                edit.Iptc.push_back({line.left(equals), line.mid(equals + 1)});
        }
        edit.IptcCodePage = CodePage;
        return TEditMade::Edit;
    };
}

QString TfmKeyWordTrans::SourceCode() const
{
    // Uses the same fallbacks as LoadSettings: an invalid row gives the first language for the
    // source and the second for the target.
    return QString::fromLatin1(TranslateLanguages[size_t(LanguageIndex(cbTrFrom->currentIndex(), 0))].Code);
}

QString TfmKeyWordTrans::TargetCode() const
{
    return QString::fromLatin1(TranslateLanguages[size_t(LanguageIndex(cbTrTo->currentIndex(), 1))].Code);
}

TBatchResult TfmKeyWordTrans::TranslateFile(const QString& path, QString& reason)
{
    // A one-file job run in place, without the batch form. Its single outcome supplies both the
    // reason and the batch result.
    TSaveJob job({path}, EditOf(), KeywordSavePolicy(cbBackUp->isChecked(), AfterWrite), Backups);
    job.RunHere();
    reason = job.Outcomes().front().Reason;
    return BatchResultOf(job.Outcomes().front());
}

void TfmKeyWordTrans::TranslateFiles()
{
    // LastRun is reset first, so a declined confirmation or a missing main window leaves an empty
    // run instead of the previous one.
    LastRun = TBatchRun();
    if (ShowMsgDlg(LangText("mess_metadata_change"), MsgKindWarning, MsgBtnOk | MsgBtnCancel) != MsgResultOk)
        return;
    // The dialog is hidden before the job starts; gbtnOkClick closes it with accept only after
    // TranslateFiles returns.
    hide();
    if (!MainWindow)
        return;
    const QStringList files = MainWindow->GetSelectedFiles();
    // Each file waits on the service: the wait form shows with its Cancel also for a single file.
    CancelSource = &MainWindow->BatchProgress();
    TSaveJob job(files, EditOf(), KeywordSavePolicy(cbBackUp->isChecked(), AfterWrite), Backups);
    LastRun =
        job.Run(*MainWindow, QStringLiteral("mess_translate_data"), TMainWindowIntf::TBatchForm::Always);
    // CancelSource points into the main window only for the length of the run, so later edits see
    // no cancel.
    CancelSource = nullptr;
}

void TfmKeyWordTrans::gbtnOkClick()
{
    TranslateFiles();
    // accept follows even when the user declined the confirmation, so the dialog closes either
    // way.
    accept();
}
