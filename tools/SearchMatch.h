// Deciding whether one file meets the conditions of a search. Everything the decision reads is in
// a TSearchJob, taken over on the window thread when the search starts, so that the search thread
// shares nothing with the window that may change while it runs.
#pragma once

#include "base/LocaleFormats.h"
#include "imaging/ImageIO.h"
#include "tools/qmSearchPanel.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

struct TSearchJob
{
    TSearchConditions Conditions;
    // 0: a file matches when any condition holds; 1: when all hold.
    int MatchChoice = 0;
    QStringList Roots;
    // "*.jpg" and the like, compared without regard to case; the single mask "*.*" takes every file.
    QStringList Masks;
    // Extensions (lower case, without ".") that a reader is registered for.
    QSet<QString> ReadableExtensions;
    // IPTC field name -> its row of IptcFields, for the IPTC fields of the conditions.
    QHash<QString, int> IptcRows;
    // The setting "IptcCodePage" and the user's formats: IPTC texts are read as the IPTC panel reads
    // them (a declared UTF-8 wins over the setting), so what the panel shows is what the search matches.
    int IptcCodePage = 0;
    LocaleFormats Formats;
};

// The masks of conditions: the extensions of every "Filetype" condition's kind, "*.*" when none.
QStringList SearchMasks(const TSearchConditions& conditions);
// Fills a job from the conditions and what the window thread knows now (file formats, IPTC table,
// settings).
TSearchJob MakeSearchJob(const TSearchConditions& conditions, int matchChoice, const QStringList& roots);

// What the walk knows of a candidate without opening it.
struct TSearchCandidate
{
    QString Path;
    QString Name;
    int64_t Size = 0;
    QDateTime Write;    // local
    QDateTime Creation; // local; invalid where the file system keeps none
};

// One search thread's matcher: its own image object, reused for every candidate.
class TSearchMatcher
{
public:
    explicit TSearchMatcher(const TSearchJob& job);

    // Only file name masks and the readable extensions: whether the file is a candidate at all.
    bool IsCandidate(const QString& name) const;
    // Whether a condition reads the file's size or times (the walk then stamps the file).
    bool NeedsStamp() const { return needsStamp_; }
    bool MatchFile(const TSearchCandidate& candidate);
    // How many candidates had their metadata read (each at most once).
    int ReadCount() const { return readCount_; }

    // How one field is evaluated (defined with the field table in the source).
    struct TRule;

private:
    // The evaluation of one condition: nullopt when it is not evaluated for this file.
    std::optional<bool> Evaluate(size_t index, const TSearchCandidate& candidate) const;
    void EnsureParamsRead(const TSearchCandidate& candidate, const TSearchCondition& condition);
    void ReadImageParams(const QString& path);
    std::optional<bool> MatchIptc(const TSearchCondition& condition) const;

    const TSearchJob& job_;
    std::vector<const TRule*> rules_; // one per condition
    bool allKinds_ = true;            // the masks are the single "*.*"
    bool needsStamp_ = false;
    QStringList suffixes_; // the masks without "*", lower case
    TImageIO image_;
    bool read_ = false;
    int readCount_ = 0;
};

// The text test: both lower-cased; Choice 0 contains, 1 does not contain; an empty text is
// contained in no value.
bool TextTest(const TSearchCondition& condition, const QString& value);
