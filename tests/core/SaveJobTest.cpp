// The save job over files made here: each file comes to one outcome with its reason (written, skipped,
// failed, refused through a name that now leads elsewhere, cancelled), a file's backup is stored once
// and before its first change, a file whose backup cannot be stored is not touched, and a file another
// program changed between the read and the write is refused, never given what was made from the read.
#include "core/SaveJob.h"

#include "FakeMainWindow.h"
#include "ImagingFixtures.h"
#include "TestSupport.h"
#include "WriteFaults.h"
#include "core/BackupStore.h"
#include "core/BatchProgress.h"
#include "imaging/ImageIO.h"
#include "platform/FileStamp.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

TMetaEdit ArtistEdit(const char* artist)
{
    TMetaEdit edit;
    edit.Exif.push_back({QStringLiteral("Artist"), QString::fromLatin1(artist)});
    return edit;
}

std::string ArtistOf(const fs::path& file)
{
    TImageIO io;
    io.ReadParamsFromFile(Q(file));
    return io.Params.EXIF_ARTIST;
}

// Backups in memory; Refuse makes every store fail.
class TMemoryBackups : public TBackupStore
{
public:
    std::optional<bool> Has(const QString& path, QString&) override { return Lines.count(path) > 0; }
    bool Store(const QString& path, const QStringList& lines, QString& reason) override
    {
        if (Refuse) {
            reason = QStringLiteral("the store is full");
            return false;
        }
        Lines[path] = lines;
        ++Stores;
        return true;
    }
    std::map<QString, QStringList> Lines;
    int Stores = 0;
    bool Refuse = false;
};

class SaveJobTest : public ::testing::Test
{
public:
    // A small JPEG with an Artist of its own.
    fs::path Photo(const std::string& name, const char* artist = "Before")
    {
        const fs::path path = dir_ / name;
        testsupport::WriteFileBytes(path, imgfix::BuildJpeg(imgfix::EncodeJpeg(16, 16), {}));
        QString reason;
        EXPECT_TRUE(SaveEdit(Q(path), ArtistEdit(artist), reason)) << reason.toStdString();
        return path;
    }

    testsupport::TempDir dir_;
};

} // namespace

TEST_F(SaveJobTest, EachFileComesToOneOutcomeWithItsReason)
{
    struct TCase
    {
        const char* Name;
        // Makes the file and sets the policy; returns the path saved into.
        std::function<fs::path(SaveJobTest&, TSavePolicy&)> Make;
        TSaveState State;
        bool Reason;
        const char* Artist; // after the job; nullptr: no photo to read
    };
    const auto photo = [](const char* name) {
        return [name](SaveJobTest& t, TSavePolicy&) { return t.Photo(name); };
    };
    const std::vector<TCase> cases = {
        {"written", photo("a.jpg"), TSaveState::Done, false, "After"},
        {"gone: unchanged, with the reason its read gives",
         [](SaveJobTest& t, TSavePolicy&) { return t.dir_ / "gone.jpg"; }, TSaveState::Unchanged, true,
         nullptr},
        {"a folder by that name now: unchanged",
         [](SaveJobTest& t, TSavePolicy&) {
             fs::create_directory(t.dir_ / "folder.jpg");
             return t.dir_ / "folder.jpg";
         },
         TSaveState::Unchanged, true, nullptr},
        {"gone, one file asked for: failed",
         [](SaveJobTest& t, TSavePolicy& policy) {
             policy.UnsaveableAtEnd = false;
             return t.dir_ / "gone.jpg";
         },
         TSaveState::Failed, true, nullptr},
        {"a type the program does not write: unchanged",
         [](SaveJobTest& t, TSavePolicy&) {
             testsupport::WriteFileBytes(t.dir_ / "p.png", {0x89, 'P', 'N', 'G'});
             return t.dir_ / "p.png";
         },
         TSaveState::Unchanged, true, nullptr},
        {"not a JPEG inside: failed",
         [](SaveJobTest& t, TSavePolicy&) {
             testsupport::WriteFileBytes(t.dir_ / "broken.jpg", {'n', 'o', 't'});
             return t.dir_ / "broken.jpg";
         },
         TSaveState::Failed, true, nullptr},
        {"refused: the name now leads through a link to another photo",
         [](SaveJobTest& t, TSavePolicy& policy) {
             const fs::path shown = t.Photo("shown.jpg");
             TImageIO io;
             io.KeepIdentity = true;
             io.ReadParamsFromFile(Q(shown));
             policy.ShownPath = Q(shown);
             policy.Shown = io.Identity;
             t.Photo("private.jpg", "Private");
             fs::remove(shown);
             fs::create_symlink("private.jpg", shown);
             return shown;
         },
         TSaveState::Failed, true, "Private"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSavePolicy policy;
        const fs::path path = c.Make(*this, policy);
        TSaveJob job({Q(path)}, ArtistEdit("After"), std::move(policy));
        job.RunHere();
        ASSERT_EQ(job.Outcomes().size(), 1u);
        const TSaveOutcome& outcome = job.Outcomes().front();
        EXPECT_EQ(outcome.Path, Q(path));
        EXPECT_EQ(outcome.State, c.State);
        EXPECT_EQ(!outcome.Reason.isEmpty(), c.Reason) << outcome.Reason.toStdString();
        if (c.Artist) {
            EXPECT_EQ(ArtistOf(path), c.Artist);
        }
    }
}

TEST_F(SaveJobTest, TheBackupIsTheFilesOwnStateBeforeItsFirstChangeAndStoredOnce)
{
    const fs::path a = Photo("a.jpg");
    TMemoryBackups backups;
    TSavePolicy policy;
    policy.BackupOnce = true;
    for (const char* artist : {"First", "Second"}) {
        TSaveJob job({Q(a)}, ArtistEdit(artist), policy, &backups);
        job.RunHere();
        EXPECT_EQ(job.Outcomes().front().State, TSaveState::Done);
    }
    EXPECT_EQ(backups.Stores, 1);
    EXPECT_TRUE(backups.Lines[Q(a)].contains(QStringLiteral("Artist=Before")));
    EXPECT_EQ(ArtistOf(a), "Second");

    // No store, or one that refuses: the file keeps its bytes and its times, and the outcome says why.
    const fs::path b = Photo("b.jpg");
    const auto bytes = testsupport::ReadFileBytes(b);
    const auto stamp = platform::ReadFileStamp(b.string());
    backups.Refuse = true;
    for (TBackupStore* store : {static_cast<TBackupStore*>(nullptr), static_cast<TBackupStore*>(&backups)}) {
        TSaveJob job({Q(b)}, ArtistEdit("Never"), policy, store);
        job.RunHere();
        EXPECT_EQ(job.Outcomes().front().State, TSaveState::Failed);
        EXPECT_TRUE(
            job.Outcomes().front().Reason.startsWith(QStringLiteral("The backup could not be stored")) ||
            job.Outcomes().front().Reason == QStringLiteral("the store is full"))
            << job.Outcomes().front().Reason.toStdString();
        EXPECT_EQ(testsupport::ReadFileBytes(b), bytes);
        EXPECT_EQ(platform::ReadFileStamp(b.string())->Write.tv_nsec, stamp->Write.tv_nsec);
    }
    // An edit that leaves a file as it was needs no backup.
    backups.Refuse = false;
    TSaveJob same({Q(b)}, ArtistEdit("Before"), policy, &backups);
    same.RunHere();
    EXPECT_EQ(same.Outcomes().front().State, TSaveState::Done);
    EXPECT_FALSE(same.Outcomes().front().Rewritten);
    EXPECT_EQ(backups.Lines.count(Q(b)), 0u);
}

TEST_F(SaveJobTest, CancelStopsBeforeTheNextFileAndTheFileInHandIsFinished)
{
    const std::vector<fs::path> files = {Photo("1.jpg"), Photo("2.jpg"), Photo("3.jpg")};
    testsupport::TFakeMainWindow window;
    TSavePolicy policy;
    policy.AfterWrite = [&](const TSaveOutcome&) { window.BatchProgress().Cancel(); };
    TSaveJob job({Q(files[0]), Q(files[1]), Q(files[2])}, ArtistEdit("After"), std::move(policy));
    const TBatchRun run = job.Run(window, QString());
    EXPECT_TRUE(run.Cancelled);
    EXPECT_EQ(run.Done, 1);
    const std::vector<TSaveState> states = {TSaveState::Done, TSaveState::Cancelled, TSaveState::Cancelled};
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(job.Outcomes()[i].State, states[i]) << i;
        EXPECT_EQ(ArtistOf(files[i]), i == 0 ? "After" : "Before") << i;
    }
}

TEST_F(SaveJobTest, AToolsEditIsMadeFromEachFilesOwnRecord)
{
    const fs::path a = Photo("a.jpg", "Ann");
    const fs::path b = Photo("b.jpg", "Bob");
    const TEditOf editOf = [](const QString&, const TIOParamsVals& record, TMetaEdit& edit, QString& reason) {
        if (record.EXIF_ARTIST == "Bob")
            return TEditMade::Skip;
        if (record.EXIF_ARTIST != "Ann")
            return reason = QStringLiteral("who?"), TEditMade::Fail;
        edit.Exif.push_back({QStringLiteral("Artist"), QStringLiteral("Ann again")});
        return TEditMade::Edit;
    };
    const fs::path c = Photo("c.jpg", "Cy");
    TSaveJob job({Q(a), Q(b), Q(c)}, editOf);
    job.RunHere();
    EXPECT_EQ(job.Outcomes()[0].State, TSaveState::Done);
    EXPECT_EQ(job.Outcomes()[1].State, TSaveState::Skipped);
    EXPECT_EQ(job.Outcomes()[2].State, TSaveState::Failed);
    EXPECT_EQ(job.Outcomes()[2].Reason, QStringLiteral("who?"));
    EXPECT_EQ(ArtistOf(a), "Ann again");
    EXPECT_EQ(ArtistOf(b), "Bob");
    EXPECT_EQ(ArtistOf(c), "Cy");
}

TEST_F(SaveJobTest, FilesGoneBeforeTheirTurnAreNamedAtTheEndWithTheReasonTheirReadGives)
{
    const std::vector<fs::path> files = {Photo("1.jpg"), Photo("2.jpg"), Photo("3.jpg"), Photo("4.jpg")};
    testsupport::WriteFileBytes(dir_ / "broken.jpg", {'n', 'o', 't'});
    testsupport::TFakeMainWindow window;
    QStringList told;
    QList<QList<TBatchFile>> reports;
    QObject::connect(&window.BatchProgress(), &TBatchProgress::FileFailed,
                     [&](const QString& path, const QString&) { told << path; });
    QObject::connect(&window.BatchProgress(), &TBatchProgress::UnchangedFiles,
                     [&](const QList<TBatchFile>& unchanged) { reports << unchanged; });
    // While the first file is saved another program removes the third and renames the fourth away.
    int steps = 0;
    QObject::connect(&window.BatchProgress(), &TBatchProgress::Stepping, [&] {
        if (++steps != 1)
            return;
        fs::remove(files[2]);
        fs::create_directory(dir_ / "away");
        fs::rename(files[3], dir_ / "away" / "4.jpg");
    });
    TSaveJob job({Q(files[0]), Q(dir_ / "broken.jpg"), Q(files[1]), Q(files[2]), Q(files[3])},
                 ArtistEdit("After"));
    const TBatchRun run = job.Run(window, QString());

    EXPECT_EQ(run.Done, 2);
    EXPECT_EQ(ArtistOf(files[0]), "After");
    EXPECT_EQ(ArtistOf(files[1]), "After");
    EXPECT_EQ(ArtistOf(dir_ / "away" / "4.jpg"), "Before");
    // The broken file got its box as it failed; the gone ones only the closing message, which names
    // all three once.
    EXPECT_EQ(told, QStringList{Q(dir_ / "broken.jpg")});
    const auto readReason = [](const fs::path& path) {
        TImageIO read;
        EXPECT_FALSE(read.ReadParamsFromFile(Q(path)));
        EXPECT_FALSE(read.errorString().isEmpty());
        return read.errorString();
    };
    ASSERT_EQ(reports.size(), 1);
    ASSERT_EQ(reports.front().size(), 3);
    EXPECT_EQ(reports.front()[0].Path, Q(dir_ / "broken.jpg"));
    EXPECT_EQ(reports.front()[1], (TBatchFile{Q(files[2]), readReason(files[2])}));
    EXPECT_EQ(reports.front()[2], (TBatchFile{Q(files[3]), readReason(files[3])}));
    EXPECT_EQ(job.Outcomes()[3].State, TSaveState::Unchanged);
    EXPECT_EQ(job.Outcomes()[4].State, TSaveState::Unchanged);
}

// Another program puts another photo under a file's name, or writes it into the file, or removes it,
// between the save's read of the file and its write (a batch's queued write follows the read by a few
// milliseconds). What the save made from its read never reaches the other photo: the write is refused
// and named (in the error box of a single save, in the closing message of a batch), and the other
// photo keeps every tag of its own.
TEST_F(SaveJobTest, AFileChangedBetweenTheReadAndTheWriteNeverGetsWhatWasMadeFromTheRead)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    fs::create_directory(dir_ / "sources");
    const fs::path photoSource = testsupport::CopyCorpusFile("Canon_40D.jpg", dir_ / "sources");
    const fs::path otherSource = testsupport::CopyCorpusFile("Nikon_COOLPIX_P1.jpg", dir_ / "sources");
    if (photoSource.empty() || otherSource.empty())
        GTEST_SKIP() << "corpus not available";
    // Both with an IPTC block of their own, which an IPTC edit would carry over.
    for (const auto& [source, name] :
         {std::pair{photoSource, "The photo read"}, {otherSource, "The other"}}) {
        TMetaEdit iptc;
        iptc.Iptc.push_back({QStringLiteral("ObjectName"), QString::fromLatin1(name)});
        iptc.Iptc.push_back({QStringLiteral("Keywords"), QString::fromLatin1(name)});
        QString reason;
        ASSERT_TRUE(SaveEdit(Q(source), iptc, reason)) << reason.toStdString();
    }
    const auto otherBytes = testsupport::ReadFileBytes(otherSource);
    const auto tagsOf = [](const fs::path& file) {
        auto tags = testsupport::ExiftoolTags(file);
        // Name, folder and file times differ between any two files.
        std::erase_if(tags, [](const auto& tag) { return tag.first.rfind("[System]", 0) == 0; });
        return tags;
    };
    const auto otherTags = tagsOf(otherSource);
    const std::string changed = "was changed or replaced by another program since it was read";

    struct TChange
    {
        const char* Name;
        std::function<void(const fs::path& photo)> Make;
        std::string Reason; // the refusal's reason holds this
        bool OtherThere;    // the other photo is under the name afterwards
    };
    const TChange changes[] = {
        {"another photo renamed over it",
         [&](const fs::path& photo) {
             fs::copy_file(otherSource, photo.parent_path() / "incoming.jpg");
             fs::rename(photo.parent_path() / "incoming.jpg", photo);
         },
         changed, true},
        {"another photo written into it",
         [&](const fs::path& photo) {
             std::ofstream out(photo, std::ios::binary | std::ios::trunc);
             out.write(reinterpret_cast<const char*>(otherBytes.data()), std::streamsize(otherBytes.size()));
         },
         changed, true},
        {"removed", [](const fs::path& photo) { fs::remove(photo); }, "no longer exists", false},
    };
    struct TEditCase
    {
        const char* Name;
        TMetaEdit Edit;
        const char* Tag;   // a tag the edit sets or removes
        const char* Value; // its value after the edit; nullptr: removed
    };
    TMetaEdit strip;
    strip.Strip = true;
    TMetaEdit iptc;
    iptc.Iptc.push_back({QStringLiteral("ObjectName"), QStringLiteral("Typed")});
    const TEditCase edits[] = {
        {"Exif edit", ArtistEdit("Typed"), "[IFD0] Artist", "Typed"},
        {"IPTC edit", iptc, "[IPTC] ObjectName", "Typed"},
        {"metadata deleted", strip, "[IFD0] Model", nullptr},
    };

    for (const TChange& change : changes) {
        for (const TEditCase& edit : edits) {
            for (const bool batch : {false, true}) {
                SCOPED_TRACE(std::string(change.Name) + ", " + edit.Name +
                             (batch ? ", batch" : ", single save"));
                testsupport::TempDir folder;
                const fs::path target = folder / "b.jpg";
                std::vector<fs::path> files = {target};
                if (batch)
                    files = {folder / "a.jpg", target, folder / "c.jpg"};
                QStringList paths;
                for (const fs::path& file : files) {
                    fs::copy_file(photoSource, file);
                    paths << Q(file);
                }
                TMemoryBackups backups;
                TSavePolicy policy;
                policy.BackupOnce = true;
                if (!batch) {
                    // As the window saves its current photo: the edit was made on the record it
                    // shows, the panels are read again after the write, and a failure is told.
                    TImageIO shown;
                    shown.KeepIdentity = true;
                    ASSERT_TRUE(shown.ReadParamsFromFile(Q(target)));
                    policy.ShownPath = Q(target);
                    policy.Shown = shown.Identity;
                    policy.UnsaveableAtEnd = false;
                    policy.AfterWrite = [](const TSaveOutcome&) {};
                }
                policy.AfterRead = [&](const QString& path) {
                    if (path == Q(target))
                        change.Make(target);
                };
                testsupport::TFakeMainWindow window;
                QList<TBatchFile> told, named;
                QObject::connect(&window.BatchProgress(), &TBatchProgress::FileFailed,
                                 [&](const QString& path, const QString& reason) {
                                     told.append({path, reason});
                                 });
                QObject::connect(&window.BatchProgress(), &TBatchProgress::UnchangedFiles,
                                 [&](const QList<TBatchFile>& unchanged) { named += unchanged; });
                TSaveJob job(paths, edit.Edit, std::move(policy), &backups);
                const TBatchRun run = job.Run(window, QString());

                const TSaveOutcome& outcome = job.Outcomes()[batch ? 1 : 0];
                EXPECT_EQ(outcome.State, batch ? TSaveState::Unchanged : TSaveState::Failed);
                EXPECT_TRUE(outcome.Reason.contains(QString::fromStdString(change.Reason)))
                    << outcome.Reason.toStdString();
                // A single save says so in its box; a batch in its closing message, without a box.
                const QList<TBatchFile> expected = {{Q(target), outcome.Reason}};
                EXPECT_EQ(batch ? named : told, expected);
                EXPECT_TRUE((batch ? told : named).isEmpty());
                EXPECT_EQ(run.Done, batch ? 2 : 0);
                if (change.OtherThere) {
                    EXPECT_EQ(tagsOf(target), otherTags);
                    EXPECT_EQ(testsupport::ReadFileBytes(target), otherBytes);
                } else {
                    EXPECT_FALSE(fs::exists(target));
                }
                for (const fs::path& file : files) {
                    if (file == target)
                        continue;
                    const auto tags = tagsOf(file);
                    const auto it = tags.find(edit.Tag);
                    EXPECT_EQ(it == tags.end() ? "(none)" : it->second, edit.Value ? edit.Value : "(none)")
                        << file;
                }
            }
        }
    }
}

// Photos with a second name each (as deduplicating and snapshot tools leave them), all saved in one
// batch: the save of one name replaces its file, which lowers the other name's link count and so
// moves its change time. That is the save's own doing, not another program's: every name is saved.
// Once in the batch's own order, and once with each sibling saved between the read and the write of
// the other name, where the link count drops for sure.
TEST_F(SaveJobTest, HardLinkedPhotosInOneBatchAreAllSaved)
{
    constexpr int Pairs = 6;
    for (const bool between : {false, true}) {
        SCOPED_TRACE(between ? "sibling saved between the read and the write" : "batch order");
        testsupport::TempDir folder;
        QStringList paths;
        std::map<QString, fs::path> siblingOf;
        for (int i = 1; i <= Pairs; ++i) {
            const fs::path p = Photo("p" + std::to_string(i) + ".jpg");
            const fs::path moved = folder / p.filename();
            fs::rename(p, moved);
            const fs::path q = folder / ("q" + std::to_string(i) + ".jpg");
            fs::create_hard_link(moved, q);
            paths << Q(q) << Q(moved);
            siblingOf[Q(q)] = moved;
        }
        TSavePolicy policy;
        if (between) {
            policy.AfterRead = [&](const QString& path) {
                const auto sibling = siblingOf.find(path);
                QString reason;
                if (sibling != siblingOf.end())
                    EXPECT_TRUE(SaveEdit(Q(sibling->second), ArtistEdit("After"), reason))
                        << reason.toStdString();
            };
        }
        testsupport::TFakeMainWindow window;
        TSaveJob job(paths, ArtistEdit("After"), std::move(policy));
        const TBatchRun run = job.Run(window, QString());
        EXPECT_EQ(run.Done, 2 * Pairs);
        EXPECT_TRUE(run.Unchanged.isEmpty());
        for (const QString& path : paths)
            EXPECT_EQ(ArtistOf(path.toStdString()), "After") << path.toStdString();
    }
}

// Metadata deleted from photos that another program writes into, one after the save's read, one after
// its last look before the exchange: the same cause in the same words, one group of the closing
// message naming both.
TEST_F(SaveJobTest, ACauseIsWordedOnceWhicheverLookFindsIt)
{
    const fs::path a = Photo("a.jpg"), b = Photo("b.jpg"), c = Photo("c.jpg");
    const auto overwrite = [](const fs::path& file) {
        testsupport::WriteFileBytes(file, imgfix::BuildJpeg(imgfix::EncodeJpeg(8, 8), {}));
    };
    QString current;
    TSavePolicy policy;
    policy.AfterRead = [&](const QString& path) {
        current = path;
        if (path == Q(a))
            overwrite(a);
    };
    testsupport::SetWriteStepHook([&](platform::TWriteStep step) {
        if (step == platform::TWriteStep::Looked && current == Q(b))
            overwrite(b);
    });
    TMetaEdit strip;
    strip.Strip = true;
    testsupport::TFakeMainWindow window;
    QList<TBatchFile> named;
    QObject::connect(&window.BatchProgress(), &TBatchProgress::UnchangedFiles,
                     [&](const QList<TBatchFile>& unchanged) { named += unchanged; });
    TSaveJob job({Q(a), Q(b), Q(c)}, strip, std::move(policy));
    const TBatchRun run = job.Run(window, QString());
    testsupport::SetWriteStepHook({});
    EXPECT_EQ(run.Done, 1);
    ASSERT_EQ(named.size(), 2);
    const QString cause = QString::fromStdString(platform::ChangedSinceRead("\u2026"));
    EXPECT_TRUE(UnchangedFilesText(named).endsWith(cause + QStringLiteral("\na.jpg, b.jpg")))
        << UnchangedFilesText(named).toStdString();
    EXPECT_EQ(ArtistOf(c), "");
}
