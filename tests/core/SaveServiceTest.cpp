// The save service over real files: every kind of file and edit either reaches the file or fails with a
// reason and leaves it byte for byte as it was; typed dates and numbers that do not read fail the save
// with the field's name; the edit goes into the file it names, whatever else was read before.
#include "core/SaveService.h"

#include "TestSupport.h"
#include "WriteFaults.h"
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "platform/SafeWrite.h"

#include <QImage>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

const LocaleFormats German = LocaleFormats::Of(QLocale(QLocale::German, QLocale::Germany));

TMetaEdit ExifEdit(const char* name, const QString& text)
{
    TMetaEdit edit;
    edit.Formats = German;
    edit.Exif.push_back({QString::fromLatin1(name), text});
    return edit;
}

TMetaEdit IptcEdit(const char* name, const QString& text)
{
    TMetaEdit edit;
    edit.Formats = German;
    edit.Iptc.push_back({QString::fromLatin1(name), text});
    return edit;
}

TMetaEdit StripEdit()
{
    TMetaEdit edit;
    edit.Strip = true;
    return edit;
}

std::string ReadArtist(const fs::path& file)
{
    TImageIO io;
    io.ReadParamsFromFile(Q(file));
    return io.Params.EXIF_ARTIST;
}

class SaveServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The program registers its camera-raw plug-in at start-up; raw files get their plug-in format.
        RegisterPluginLibrary(QStringLiteral("dcrawlib.dll"));
        if (testsupport::CopyCorpusFile("Canon_40D.jpg", dir_.path()).empty() ||
            testsupport::CopyCorpusFile("Arbitro.tiff", dir_.path()).empty())
            GTEST_SKIP() << "corpus not available";
    }
    void TearDown() override { testsupport::SetSafeWriteFailureHook({}); }

    // A fresh copy of a corpus file under name.
    fs::path Copy(const char* corpus, const std::string& name)
    {
        const fs::path target = dir_ / name;
        fs::copy_file(dir_ / corpus, target, fs::copy_options::overwrite_existing);
        return target;
    }

    fs::path Png()
    {
        const fs::path path = dir_ / "picture.png";
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        EXPECT_TRUE(image.save(Q(path), "PNG"));
        return path;
    }

    testsupport::TempDir dir_;
};

} // namespace

TEST_F(SaveServiceTest, AFailingWriteSaysWhyAndLeavesTheFileAsItWas)
{
    struct Kind
    {
        const char* Name;
        std::function<fs::path()> Make;
        const char* Cause; // what the reason must name
    };
    const Kind kinds[] = {
        {"JPEG", [&] { return Copy("Canon_40D.jpg", "photo.jpg"); }, "Input/output error"},
        {"TIFF", [&] { return Copy("Arbitro.tiff", "scan.tif"); }, "Input/output error"},
        {"raw TIFF", [&] { return Copy("Arbitro.tiff", "camera.dng"); }, ""},
        {"PNG", [&] { return Png(); }, "cannot be written into files of this type"},
    };
    const struct
    {
        const char* Name;
        TMetaEdit Edit;
    } edits[] = {
        {"Exif", ExifEdit("Artist", QStringLiteral("Never Written"))},
        {"IPTC", IptcEdit("ObjectName", QStringLiteral("Never Written"))},
        {"delete", StripEdit()},
    };
    for (const Kind& kind : kinds) {
        for (const auto& edit : edits) {
            SCOPED_TRACE(std::string(kind.Name) + " " + edit.Name);
            const fs::path file = kind.Make();
            const std::vector<uint8_t> before = testsupport::ReadFileBytes(file);
            // Every write of the safe-write helper fails.
            testsupport::SetSafeWriteFailureHook([](int) { return false; });
            QString reason;
            EXPECT_FALSE(SaveEdit(Q(file), edit.Edit, reason));
            testsupport::SetSafeWriteFailureHook({});
            EXPECT_FALSE(reason.isEmpty());
            EXPECT_TRUE(reason.contains(QLatin1StringView(kind.Cause))) << reason.toStdString();
            EXPECT_EQ(testsupport::ReadFileBytes(file), before);
        }
    }
}

// Every writer takes an Exif edit, an IPTC edit and both in one save (a raw file's two patches go in
// as one replacement, so the second never finds the file replaced by the first); exiftool then shows
// the edited tags with their new values and every other tag as it was.
TEST_F(SaveServiceTest, EveryWriterTakesItsEdits)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const struct
    {
        const char* Name;
        const char* Corpus;
        const char* Target;
    } kinds[] = {
        {"JPEG", "Canon_40D.jpg", "photo.jpg"},
        {"TIFF", "Arbitro.tiff", "scan.tif"},
        {"raw TIFF", "Arbitro.tiff", "camera.dng"},
    };
    const struct
    {
        const char* Name;
        bool Exif;
        bool Iptc;
    } edits[] = {{"Exif", true, false}, {"IPTC", false, true}, {"both", true, true}};
    // What exiftool shows of a file, less what differs between any two files and the places of blocks.
    const auto tagsOf = [](const fs::path& file) {
        auto tags = testsupport::ExiftoolTags(file);
        std::erase_if(tags, [](const auto& tag) {
            for (const char* group : {"[ExifTool]", "[File]", "[System]", "[Composite]"})
                if (tag.first.starts_with(group))
                    return true;
            for (const char* moved : {"Offset", "Offsets", "ByteCounts", "IPTC-NAA"})
                if (tag.first.ends_with(moved))
                    return true;
            return false;
        });
        return tags;
    };
    for (const auto& kind : kinds) {
        for (const auto& edit : edits) {
            SCOPED_TRACE(std::string(kind.Name) + ", " + edit.Name);
            // A raw file is patched in place: it must already have the tag.
            const fs::path given = Copy(kind.Corpus, "given" + fs::path(kind.Corpus).extension().string());
            ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original",
                                               "-IFD0:Artist=Somebody Else", given.string()}),
                      0);
            const fs::path file = dir_ / kind.Target;
            fs::rename(given, file);
            auto expected = tagsOf(file);
            TMetaEdit typed;
            if (edit.Exif) {
                typed.Exif.push_back({QStringLiteral("Artist"), QStringLiteral("Saved")});
                expected["[IFD0] Artist"] = "Saved";
            }
            if (edit.Iptc) {
                typed.Iptc.push_back({QStringLiteral("ObjectName"), QStringLiteral("Saved Title")});
                expected["[IPTC] ObjectName"] = "Saved Title";
            }
            QString reason;
            ASSERT_TRUE(SaveEdit(Q(file), typed, reason)) << reason.toStdString();
            auto tags = tagsOf(file);
            // A new IPTC record may carry its version and digest.
            for (const char* follows : {"[IPTC] ApplicationRecordVersion", "[Photoshop] IPTCDigest"})
                if (edit.Iptc && !expected.contains(follows))
                    tags.erase(follows);
            EXPECT_EQ(tags, expected);
        }
    }
}

// A raw file is patched in place: a text longer than the room the file holds for it is cut short of
// its ending NUL, and the save, which is made, says which field was cut and what it kept.
TEST_F(SaveServiceTest, ARawTextCutToItsPlaceEndsInItsNulAndTheSaveSaysSo)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const fs::path given = Copy("Arbitro.tiff", "given.tiff");
    // 13 letters and the NUL.
    ASSERT_EQ(testsupport::RunProgram(
                  {"exiftool", "-q", "-overwrite_original", "-IFD0:Artist=Somebody Else", given.string()}),
              0);
    const fs::path file = dir_ / "camera.dng";
    fs::rename(given, file);
    const struct
    {
        const char* Typed;
        const char* Kept;
        const char* Said;
    } cases[] = {
        {"A much longer artist name", "A much longer",
         "EXIF_ARTIST: cut to its stored length, \"A much longer\" kept"},
        {"Short", "Short", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        // A save job of one file: its outcome's reason is what reaches the user.
        QString said = QStringLiteral("stale");
        EXPECT_TRUE(SaveEdit(Q(file), ExifEdit("Artist", QString::fromLatin1(c.Typed)), said));
        EXPECT_EQ(said.toStdString(), c.Said);
        EXPECT_EQ(ReadArtist(file), c.Kept);
        std::string warnings;
        testsupport::RunProgram({"exiftool", "-a", "-s3", "-Warning", file.string()}, &warnings);
        EXPECT_EQ(warnings, "");
        if (testsupport::HaveProgram("tiffinfo")) {
            std::string info;
            testsupport::RunProgram({"sh", "-c", "tiffinfo \"$1\" 2>&1 >/dev/null", "sh", file.string()},
                                    &info);
            // (A shorter text is padded with NUL bytes to the count, which libtiff notes as well.)
            EXPECT_EQ(info.find("does not end in null byte"), std::string::npos) << info;
        }
    }
}

TEST_F(SaveServiceTest, TypedTextThatDoesNotReadFailsTheSaveWithTheFieldsName)
{
    const struct
    {
        const char* Field;
        const char* Text;
        bool Iptc;
    } cases[] = {
        {"Date", "31.02.2020", false},
        {"Date", "abc", false},
        {"DateOriginal", "2020-13-01", false},
        {"Time", "25:61:00", false},
        {"GPSDateStamp", "abc", false},
        {"ISOSpeedRatings", "many", false},
        {"FNumber", "wide", false},
        {"ExposureTime", "fast", false},
        {"DateCreated", "31.02.2020", true},
        {"ReferenceDate", "soon", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Field) + " " + c.Text);
        const fs::path file = Copy("Canon_40D.jpg", "photo.jpg");
        const std::vector<uint8_t> before = testsupport::ReadFileBytes(file);
        const QString text = QString::fromLatin1(c.Text);
        // Beside an edit that would be written: nothing of the save reaches the file.
        TMetaEdit edit = c.Iptc ? IptcEdit(c.Field, text) : ExifEdit(c.Field, text);
        edit.Exif.push_back({QStringLiteral("Artist"), QStringLiteral("Not Written")});
        QString reason;
        EXPECT_FALSE(SaveEdit(Q(file), edit, reason));
        EXPECT_TRUE(reason.startsWith(QLatin1StringView(c.Field))) << reason.toStdString();
        EXPECT_EQ(testsupport::ReadFileBytes(file), before);
    }

    // What reads is written: a real date, and an emptied row.
    const fs::path file = Copy("Canon_40D.jpg", "photo.jpg");
    QString reason;
    EXPECT_TRUE(SaveEdit(Q(file), ExifEdit("Date", QStringLiteral("29.02.2020")), reason))
        << reason.toStdString();
    TImageIO io;
    io.ReadParamsFromFile(Q(file));
    EXPECT_TRUE(io.Params.EXIF_DATETIME.starts_with("2020:02:29 ")) << io.Params.EXIF_DATETIME;
    EXPECT_TRUE(SaveEdit(Q(file), ExifEdit("ISOSpeedRatings", QString()), reason)) << reason.toStdString();
}

TEST_F(SaveServiceTest, AnEditGoesIntoTheFileItNamesWithThatFilesOwnValues)
{
    const fs::path a = Copy("Canon_40D.jpg", "a.jpg");
    const fs::path b = Copy("Arbitro.tiff", "b.tif");
    QString reason;
    ASSERT_TRUE(SaveEdit(Q(b), ExifEdit("Artist", QStringLiteral("Old B")), reason)) << reason.toStdString();
    const std::vector<uint8_t> bBefore = testsupport::ReadFileBytes(b);

    TPreparedSave save;
    ASSERT_TRUE(PrepareSave(Q(a), ExifEdit("Artist", QStringLiteral("New A")), save, reason));
    // The lines a backup keeps are a's own, read before the edit.
    EXPECT_TRUE(save.OldLines.contains(QStringLiteral("Make=Canon")));
    EXPECT_FALSE(save.OldLines.contains(QStringLiteral("Artist=Old B")));
    EXPECT_FALSE(save.OldLines.contains(QStringLiteral("Artist=New A")));
    ASSERT_TRUE(save.Write(reason)) << reason.toStdString();
    save.Finish();
    EXPECT_EQ(ReadArtist(a), "New A");
    EXPECT_EQ(testsupport::ReadFileBytes(b), bBefore);
}

// A GPS value edited to 0 is a position, a time or a direction like any other: it is written with its
// reference, not dropped while the reference stays. A file without GPS gets none from an edit elsewhere.
TEST_F(SaveServiceTest, GpsValuesEditedToZeroAreWrittenWithTheirReference)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const struct
    {
        const char* Name;
        std::vector<std::pair<const char*, const char*>> Edit;
        std::map<std::string, std::string> Expected;
    } cases[] = {
        {"equator",
         {{"GPSLatitudeDegrees", "0"}, {"GPSLatitudeMinutes", "0"}, {"GPSLatitudeSeconds", "0"}},
         {{"GPSLatitude", "0"}, {"GPSLatitudeRef", "N"}, {"GPSLongitude", "8.25"}}},
        {"prime meridian",
         {{"GPSLongitudeDegrees", "0"}, {"GPSLongitudeMinutes", "0"}, {"GPSLongitudeSeconds", "0"}},
         {{"GPSLongitude", "0"}, {"GPSLongitudeRef", "E"}, {"GPSLatitude", "47.5"}}},
        {"midnight",
         {{"GPSTimeStampHour", "0"}, {"GPSTimeStampMinute", "0"}, {"GPSTimeStampSecond", "0"}},
         {{"GPSTimeStamp", "00:00:00"}}},
        {"sea level", {{"GPSAltitude", "0"}}, {{"GPSAltitude", "0"}, {"GPSAltitudeRef", "0"}}},
        {"heading north", {{"GPSTrack", "0"}}, {{"GPSTrack", "0"}, {"GPSTrackRef", "T"}}},
        {"standing still", {{"GPSSpeed", "0"}}, {{"GPSSpeed", "0"}, {"GPSSpeedRef", "K"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path file = Copy("Canon_40D.jpg", "gps.jpg");
        ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original", "-GPSLatitude=47.5",
                                           "-GPSLatitudeRef=N", "-GPSLongitude=8.25", "-GPSLongitudeRef=E",
                                           "-GPSAltitude=120", "-GPSAltitudeRef=0", "-GPSTimeStamp=12:30:15",
                                           "-GPSSpeed=30", "-GPSSpeedRef#=K", "-GPSTrack=45",
                                           "-GPSTrackRef=T", file.string()}),
                  0);
        TMetaEdit edit;
        edit.Formats = German;
        for (const auto& [name, text] : c.Edit)
            edit.Exif.push_back({QString::fromLatin1(name), QString::fromLatin1(text)});
        QString reason;
        ASSERT_TRUE(SaveEdit(Q(file), edit, reason)) << reason.toStdString();
        const auto tags = testsupport::ExiftoolTags(file);
        for (const auto& [tag, value] : c.Expected) {
            const auto it = tags.find("[GPS] " + tag);
            EXPECT_EQ(it == tags.end() ? "(missing)" : it->second, value) << tag;
        }
    }

    // Nothing set, nothing written: the record's zeros for GPS tags the file lacks stay absent, in a file
    // with a GPS directory of its own and in one whose Exif block the save makes anew.
    const auto gpsTags = [](const fs::path& file) {
        std::map<std::string, std::string> gps;
        for (const auto& [tag, value] : testsupport::ExiftoolTags(file))
            if (tag.rfind("[GPS]", 0) == 0)
                gps[tag] = value;
        return gps;
    };
    for (const bool bare : {false, true}) {
        SCOPED_TRACE(bare ? "no metadata" : "camera file");
        const fs::path plain = Copy("Canon_40D.jpg", "plain.jpg");
        if (bare) {
            ASSERT_EQ(
                testsupport::RunProgram({"exiftool", "-q", "-overwrite_original", "-all=", plain.string()}),
                0);
        }
        const auto before = gpsTags(plain);
        QString reason;
        ASSERT_TRUE(SaveEdit(Q(plain), ExifEdit("Artist", QStringLiteral("Someone")), reason))
            << reason.toStdString();
        EXPECT_EQ(testsupport::ExiftoolTags(plain)["[IFD0] Artist"], "Someone");
        EXPECT_EQ(gpsTags(plain), before);
    }
}

// A number typed as 0 where 0 is also the record's empty value (Flash "did not fire", an exposure bias of
// 0 EV, an unknown light source) is written as 0, over another value or where the file had none. An
// emptied exposure bias removes the tag; an emptied whole-number row does not read and leaves the field.
// Fields nobody edited stay as the file had them, 0 or absent.
TEST_F(SaveServiceTest, ExifValuesTypedAsZeroAreWrittenNotDropped)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const struct
    {
        const char* Row;
        const char* Tag; // as exiftool names it
        const char* Other;
        bool EmptyClears;
    } fields[] = {
        {"Flash", "Flash", "16", false},
        {"ExposureBiasValue", "ExposureCompensation", "1", true},
        {"LightSource", "LightSource", "1", false},
    };
    const auto prepare = [&](const char* name, const char* value) {
        const fs::path file = Copy("Canon_40D.jpg", name);
        std::vector<std::string> args = {"exiftool", "-q", "-overwrite_original"};
        for (const auto& f : fields)
            args.push_back(std::string("-ExifIFD:") + f.Tag + "#=" + value);
        args.push_back(file.string());
        EXPECT_EQ(testsupport::RunProgram(args), 0);
        return file;
    };
    for (const auto& f : fields) {
        for (const char* stored : {f.Other, ""}) {
            for (const char* typed : {"0", ""}) {
                SCOPED_TRACE(std::string(f.Row) + " stored \"" + stored + "\" typed \"" + typed + "\"");
                const fs::path file = prepare("zero.jpg", stored);
                QString reason;
                ASSERT_TRUE(SaveEdit(Q(file), ExifEdit(f.Row, QString::fromLatin1(typed)), reason))
                    << reason.toStdString();
                const auto tags = testsupport::ExiftoolTags(file);
                const auto it = tags.find(std::string("[ExifIFD] ") + f.Tag);
                const std::string kept = *stored && !f.EmptyClears ? stored : "(missing)";
                EXPECT_EQ(it == tags.end() ? "(missing)" : it->second, *typed ? "0" : kept);
            }
        }
    }

    for (const char* stored : {"0", ""}) {
        SCOPED_TRACE(std::string("stored \"") + stored + "\", Artist edited");
        const fs::path file = prepare("artist.jpg", stored);
        auto before = testsupport::ExiftoolTags(file);
        QString reason;
        ASSERT_TRUE(SaveEdit(Q(file), ExifEdit("Artist", QStringLiteral("Someone")), reason))
            << reason.toStdString();
        auto after = testsupport::ExiftoolTags(file);
        EXPECT_EQ(after["[IFD0] Artist"], "Someone");
        for (auto* tags : {&before, &after}) {
            std::erase_if(*tags, [](const auto& tag) { return tag.first.rfind("[System]", 0) == 0; });
            tags->erase("[IFD0] Artist");
        }
        EXPECT_EQ(after, before);
    }
}

// A save refused before any write says why the file could not be read: gone, out of reach, or no
// picture; nothing is made under the name.
TEST_F(SaveServiceTest, AFileThatCannotBeReadIsRefusedWithItsReason)
{
    testsupport::WriteFileBytes(dir_ / "notes.jpg", {'h', 'i'});
    fs::create_directory(dir_ / "folder.jpg");
    const struct
    {
        const char* Name;
        fs::path Path;
        std::string Reason;
    } cases[] = {
        {"deleted", dir_ / "deleted.jpg", "no longer exists"},
        {"its folder deleted", dir_ / "gone" / "a.jpg", "no longer exists"},
        {"a folder in its place", dir_ / "folder.jpg",
         "cannot be reached: " + std::string(std::strerror(EISDIR))},
        {"readable, no picture", dir_ / "notes.jpg", "not an image file of a known format"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        const bool existed = fs::exists(row.Path);
        TPreparedSave save;
        QString reason;
        EXPECT_FALSE(PrepareSave(Q(row.Path), ExifEdit("Artist", QStringLiteral("Never")), save, reason));
        save.Finish();
        EXPECT_EQ(reason.toStdString(), row.Reason);
        EXPECT_FALSE(SaveEdit(Q(row.Path), ExifEdit("Artist", QStringLiteral("Never")), reason));
        EXPECT_EQ(reason.toStdString(), row.Reason);
        EXPECT_EQ(fs::exists(row.Path), existed);
    }
}

TEST_F(SaveServiceTest, AnEditGoesOnlyIntoTheFileThatWasRead)
{
    // The edit was made on shared/b.jpg as it was loaded; before the save, another program changes what
    // the name leads to.
    struct Case
    {
        const char* Name;
        bool AfterPrepare; // the change comes between the save's read and its write (a batch)
        std::function<void(const fs::path& photo, const fs::path& other)> Change;
        bool Refused;
    };
    const auto linkInstead = [](const fs::path& photo, const fs::path& other) {
        fs::remove(photo);
        fs::create_symlink(other, photo);
    };
    const Case cases[] = {
        {"link put in its place", false, linkInstead, true},
        {"link put in its place after the read", true, linkInstead, true},
        {"folder renamed, another in its place", false,
         [](const fs::path& photo, const fs::path& other) {
             fs::rename(photo.parent_path(), photo.parent_path().string() + ".old");
             fs::create_directory(photo.parent_path());
             fs::copy_file(other, photo);
         },
         true},
        {"saved anew by another program", false,
         [this](const fs::path& photo, const fs::path&) {
             const fs::path copy = dir_ / "elsewhere.jpg";
             fs::copy_file(photo, copy);
             QString why;
             ASSERT_TRUE(SaveEdit(Q(copy), ExifEdit("Software", QStringLiteral("Other")), why));
             fs::rename(copy, photo);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempDir root;
        fs::create_directory(root / "shared");
        const fs::path photo = root / "shared" / "b.jpg";
        const fs::path other = root / "private.jpg";
        fs::copy_file(dir_ / "Canon_40D.jpg", photo);
        fs::copy_file(dir_ / "Canon_40D.jpg", other);
        TImageIO loaded;
        loaded.KeepIdentity = true;
        ASSERT_TRUE(loaded.ReadParamsFromFile(Q(photo)));
        ASSERT_TRUE(loaded.Identity);
        const auto otherBefore = testsupport::ReadFileBytes(other);
        const auto otherStamp = platform::ReadFileStamp(other.string());

        if (!c.AfterPrepare)
            c.Change(photo, other);
        TPreparedSave save;
        QString reason;
        bool saved = PrepareSave(Q(photo), ExifEdit("Artist", QStringLiteral("Ours")), save, reason,
                                 &*loaded.Identity);
        if (c.AfterPrepare)
            c.Change(photo, other);
        saved = saved && save.Write(reason);
        save.Finish();

        EXPECT_EQ(saved, !c.Refused) << reason.toStdString();
        EXPECT_EQ(testsupport::ReadFileBytes(other), otherBefore);
        EXPECT_EQ(platform::ReadFileStamp(other.string())->Write.tv_nsec, otherStamp->Write.tv_nsec);
        if (c.Refused) {
            EXPECT_TRUE(reason.contains(Q(photo))) << reason.toStdString();
            continue;
        }
        TImageIO now;
        ASSERT_TRUE(now.ReadParamsFromFile(Q(photo)));
        EXPECT_EQ(now.Params.EXIF_ARTIST, "Ours");
        EXPECT_EQ(now.Params.EXIF_SOFTWARE, "Other");
    }
}

TEST_F(SaveServiceTest, ASaveThroughALinkOpenedOnPurposeWritesThePhotoBehindIt)
{
    const fs::path photo = Copy("Canon_40D.jpg", "photo.jpg");
    const fs::path link = dir_ / "link.jpg";
    fs::create_symlink("photo.jpg", link);
    TImageIO loaded;
    loaded.KeepIdentity = true;
    ASSERT_TRUE(loaded.ReadParamsFromFile(Q(link)));
    TPreparedSave save;
    QString reason;
    ASSERT_TRUE(
        PrepareSave(Q(link), ExifEdit("Artist", QStringLiteral("Behind")), save, reason, &*loaded.Identity) &&
        save.Write(reason))
        << reason.toStdString();
    save.Finish();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadArtist(photo), "Behind");
}
