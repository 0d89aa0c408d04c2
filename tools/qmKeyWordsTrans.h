// The keyword translation: the IPTC keywords of the selected files sent to a web translation service
// from one language into another and written back by a save job, each file backed up first
// when it has no backup yet.
#pragma once

#include "core/MainWindowIntf.h"
#include "core/ParentForm.h"
#include "tools/KeywordEdit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QNetworkAccessManager;
class QPushButton;
class TBackupStore;

struct TLangRec
{
    const char* Name; // shown in the lists
    const char* Code; // sent to the service
};

// The index is the value of the settings TrFrom and TrTo.
inline constexpr std::array<TLangRec, 6> TranslateLanguages{{
    {"English", "en"},
    {"French", "fr"},
    {"German", "de"},
    {"Spanish", "es"},
    {"Italian", "it"},
    {"Russian", "ru"},
}};

// The translation service: scheme and host, then the request path.
inline constexpr const char* TranslateServiceBase = "https://translate.norvale.org";
inline constexpr const char* TranslateRequestPath = "/ajax/services/language/translate";

struct TProxySetting
{
    QString Host; // empty: no proxy
    int Port = 0;
};

class TfmKeyWordTrans : public TfmParent
{
    Q_OBJECT

public:
    explicit TfmKeyWordTrans(QWidget* owner = nullptr);
    // Keeps the choices of the lists and the backup box, also after Cancel.
    ~TfmKeyWordTrans() override;
    void ApplyLanguage() override;

    // The proxy for protocol in a proxy list: the text after "protocol=" up to the next ";" when the
    // list has such an entry, else the whole list; the host before its first ":" and the number after
    // it (0 when that is no number). No ":" gives no proxy.
    static TProxySetting GetProxy(const QString& list, const QString& protocol = QStringLiteral("http"));
    // The proxy of the environment's http_proxy as "host:port" (a URL form loses its scheme, user and
    // path); empty when none is set.
    static QString ReadSystemProxy();
    // The request for keywords ("a; b") from source into target: each ";" piece quoted in UTF-8, the
    // pieces joined with ",", form-encoded.
    static QByteArray BuildRequestUrl(const QString& base, const QString& source, const QString& target,
                                      const QString& keywords);
    // The translation in a reply the server gave with status 200: taken only from a JSON object whose
    // responseStatus is 200 and whose responseData.translatedText is a string; the quote entities
    // removed, the apostrophe entity made an apostrophe, "," made ";". False with the reason when the
    // reply is no such answer, holds control characters, or translates to nothing.
    static bool ParseTranslateReply(const QByteArray& reply, QString& translation, QString& reason);

    // Translates text in place; false with the reason when the service could not be reached, answered
    // with a failure or gave no usable translation (text then unchanged).
    bool Translate(const QString& source, const QString& target, QString& text, QString& reason);
    // Translates the value of the line "Keywords" of lines; false when there is none (reason empty)
    // or its translation failed (reason says why).
    bool TranslateKeywords(const QString& source, const QString& target, QStringList& lines, QString& reason);
    // The non-empty IPTC fields of path as name=value lines, empty when it has no IPTC; false with the
    // reason when the file cannot be read.
    bool LoadIptc(const QString& path, QStringList& lines, QString& reason);
    // Asks, then translates the keywords of every selected file under the batch protocol.
    void TranslateFiles();
    QString SourceCode() const;
    QString TargetCode() const;
    void gbtnOkClick();

    QLabel* InfoLabel;
    QLabel* lbTrFrom;
    QComboBox* cbTrFrom;
    QLabel* lbTrTo;
    QComboBox* cbTrTo;
    QCheckBox* cbBackUp;
    QPushButton* gbtnOk;
    QPushButton* gbtnCancel;
    QNetworkAccessManager* HttpCli1;

    // The setting IptcCodePage: how the IPTC texts are read and written.
    int CodePage = 0;
    // Where the backups are stored when cbBackUp is checked; the window gives its own.
    TBackupStore* Backups = nullptr;
    // After each file written, before its times go back.
    TAfterToolWrite AfterWrite;
    // Where requests go; tests point it at a server of their own.
    QString ServiceBase = QString::fromLatin1(TranslateServiceBase);
    // A transfer not finished this long (milliseconds) after it began fails.
    int Deadline = 30000;
    // While set, its Cancel ends a transfer at once, and the window takes input while one waits.
    TBatchProgress* CancelSource = nullptr;
    // What the last TranslateFiles did.
    TBatchRun LastRun;

    // The batch's work for one file: its keywords translated and written, or the file left as it was.
    TBatchResult TranslateFile(const QString& path, QString& reason);

private:
    // Each file's edit: its keywords translated, made from the file's own record.
    TEditOf EditOf();
    void CreateHttpClient();
    void LoadSettings();
    void SaveSettings();
};
