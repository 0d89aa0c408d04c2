// The lines of backups and templates: what a template applies to a file.
#include "core/MetaLines.h"

#include "core/qmDataHelper.h"
#include "metadata/IOParams.h"

#include <gtest/gtest.h>

TEST(MetaLines, TemplateMakeGoesOnlyWhereNoNoteOfAnotherMakeIs)
{
    struct Row
    {
        const char* FileMake;
        bool Note;
        const char* TemplateMake;
        bool Taken;
    };
    const Row rows[] = {
        {"Canon", false, "NIKON", true},
        {"", false, "NIKON", true},
        {"Canon", true, "NIKON", false},
        {"Canon", true, "Canon", true},
        {"NIKON CORPORATION", true, "Nikon", true},
        {"OLYMPUS IMAGING CORP.", true, "OLYMPUS OPTICAL CO.,LTD", true},
        {"", true, "Canon", false},
    };
    for (const Row& row : rows) {
        TIOParamsVals record;
        record.EXIF_MAKE = row.FileMake;
        if (row.Note)
            record.RawTags().MakerNote = {'N', 'o', 't', 'e'};
        EXPECT_EQ(TakesTemplateMake(record, QString::fromLatin1(row.TemplateMake)), row.Taken)
            << row.FileMake << " / " << row.TemplateMake;
        const QStringList lines{"Make=" + QString::fromLatin1(row.TemplateMake), "Model=X", "Artist=Ann"};
        const QStringList expected = row.Taken ? lines : QStringList{"Artist=Ann"};
        EXPECT_EQ(TemplateLinesToApply(lines, &record), expected)
            << row.FileMake << " / " << row.TemplateMake;
        // Without a target the make is judged when each file is saved.
        EXPECT_EQ(TemplateLinesToApply(lines), lines);
    }
}

// What describes the source's own pixels and their storage never goes into another photo.
TEST(MetaLines, TemplateLeavesEmptyLinesAndWhatDescribesThePixels)
{
    const QStringList lines{"ImageUniqueID=",
                            "Artist=Ann",
                            "ExifImageWidth=480",
                            "exifimageheight=360",
                            "ColorSpace=1",
                            "YCbCrpositioning=2",
                            "CompressedBitsPerPixel=5",
                            "Orientation=6",
                            "City= ",
                            "ObjectName=Harbour",
                            "no line",
                            "Keywords=a\nb"};
    EXPECT_EQ(TemplateLinesToApply(lines),
              (QStringList{"Artist=Ann", "ObjectName=Harbour", "Keywords=a\nb"}));
}

// The panel shows 0 for a GPS part, FileSource or SceneType the file lacks; templates and backups
// saved before held those zeros. A value of several fields goes whole, and only where it is.
TEST(MetaLines, TemplateTakesOnlyTheValuesItsSourceHas)
{
    struct Row
    {
        const char* Name;
        QStringList Lines;
        QStringList Applied;
    };
    const QStringList noGps{"GPSLatitudeRef=",
                            "GPSLatitudeDegrees=0",
                            "GPSLatitudeMinutes=0",
                            "GPSLatitudeSeconds=0",
                            "GPSLongitudeRef=",
                            "GPSLongitudeDegrees=0",
                            "GPSLongitudeMinutes=0",
                            "GPSLongitudeSeconds=0",
                            "GPSAltitudeRef=0",
                            "GPSAltitude=",
                            "GPSTimeStampHour=0",
                            "GPSTimeStampMinute=0",
                            "GPSTimeStampSecond=0",
                            "GPSDateStamp=",
                            "GPSDestLatitudeRef=",
                            "GPSDestLatitudeDegrees=0",
                            "GPSDestLongitudeSeconds=0",
                            "FileSource=0",
                            "SceneType=0"};
    const QStringList kodak{"GPSLatitudeRef=S",         "GPSLatitudeDegrees=0",    "GPSLatitudeMinutes=22",
                            "GPSLatitudeSeconds=16.68", "GPSLongitudeRef=E",       "GPSLongitudeDegrees=36",
                            "GPSLongitudeMinutes=3",    "GPSLongitudeSeconds=23.1"};
    const QStringList nullIsland{"GPSLatitudeRef=N",      "GPSLatitudeDegrees=0", "GPSLatitudeMinutes=0",
                                 "GPSLatitudeSeconds=0",  "GPSLongitudeRef=E",    "GPSLongitudeDegrees=0",
                                 "GPSLongitudeMinutes=0", "GPSLongitudeSeconds=0"};
    const QStringList midnight{"GPSTimeStampHour=0", "GPSTimeStampMinute=0", "GPSTimeStampSecond=0",
                               "GPSDateStamp=2008:10:23"};
    const Row rows[] = {
        {"OldTemplateOfAFileWithoutGps", noGps + QStringList{"Artist=Ann"}, {"Artist=Ann"}},
        {"PositionWithADegreeOf0", kodak, kodak},
        {"PositionOnTheZeroLinesWithItsReferences", nullIsland, nullIsland},
        {"AltitudeWithItsReference",
         {"GPSAltitudeRef=0", "GPSAltitude=120"},
         {"GPSAltitudeRef=0", "GPSAltitude=120"}},
        {"AltitudeReferenceAlone", {"GPSAltitudeRef=1", "GPSAltitude="}, {}},
        {"MidnightBesideADate", midnight, midnight},
        {"TimeWithoutDate",
         {"GPSTimeStampHour=14", "GPSTimeStampMinute=0", "GPSTimeStampSecond=0", "GPSDateStamp="},
         {"GPSTimeStampHour=14", "GPSTimeStampMinute=0", "GPSTimeStampSecond=0"}},
        {"ZerosWrittenByHand", {"gpslatitudedegrees= 0,0 ", "GPSDateStamp=0000:00:00", "filesource=00"}, {}},
        {"FileSourceAndSceneTypeOfACamera", {"FileSource=3", "SceneType=1"}, {"FileSource=3", "SceneType=1"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TemplateLinesToApply(row.Lines), row.Applied) << row.Name;
        // A restore puts back the same values of these fields.
        EXPECT_EQ(BackupLinesToRestore(row.Lines), row.Applied) << row.Name;
        // Saved, every line is there, and those of a value the source lacks are empty.
        QStringList names, savedNames, held;
        for (const QString& line : row.Lines)
            names.append(line.section(u'=', 0, 0));
        for (const QString& line : BlankAbsentValues(row.Lines)) {
            savedNames.append(line.section(u'=', 0, 0));
            if (!line.section(u'=', 1).isEmpty())
                held.append(line);
        }
        EXPECT_EQ(savedNames, names) << row.Name;
        EXPECT_EQ(held, row.Applied) << row.Name;
    }
    // Unlike a template, a restore empties the other fields its backup holds empty, but not the GPS
    // version, which a position the photo gained since needs.
    EXPECT_EQ(BackupLinesToRestore({"Artist=", "GPSLatitudeDegrees=0", "ExifImageWidth=480", "GPSVersionID="}),
              (QStringList{"Artist=", "ExifImageWidth=480"}));
    EXPECT_EQ(BackupLinesToRestore({"GPSVersionID=2.2.0.0"}), QStringList{"GPSVersionID=2.2.0.0"});
}

// Backups are stored with the mark that says their empty values are fields the photo lacked; an
// altitude reference the photo holds without altitude is kept, though a template would not take it.
TEST(MetaLines, BackupsAreStoredMarked)
{
    const QStringList lines{"ExposureBiasValue=0", "GPSAltitudeRef=0", "GPSAltitude=", "GPSLatitudeDegrees=0"};
    const QStringList stored = BackupLinesToStore(lines);
    EXPECT_TRUE(HoldsFieldsAsStored(stored));
    EXPECT_FALSE(HoldsFieldsAsStored(lines));
    EXPECT_EQ(stored.mid(0, 4),
              (QStringList{"ExposureBiasValue=0", "GPSAltitudeRef=0", "GPSAltitude=", "GPSLatitudeDegrees="}));
    EXPECT_EQ(stored.size(), 5);
    EXPECT_EQ(BackupLinesToStore(stored), stored);
}

TEST(MetaLines, StoredFormKeepsLineBreaksAndReadsOldForms)
{
    struct Row
    {
        const char* Name;
        QString Line;   // as the panels give it
        QString Stored; // the stored line
    };
    const QChar nul(0);
    const Row rows[] = {
        {"plain", "Artist=Ann", "Artist=Ann"},
        {"backslash alone stays as written", "ImageDescription=C:\\new", "ImageDescription=C:\\new"},
        {"LF", "ImageCaption=one\ntwo", "ImageCaption\\=one\\ntwo"},
        {"CR LF", "ImageCaption=one\r\ntwo", "ImageCaption\\=one\\r\\ntwo"},
        {"break and backslash", "SpecialInstru=C:\\new\nnext", "SpecialInstru\\=C:\\\\new\\nnext"},
        {"NUL", "Copyright=Ann" + QString(nul) + "Bob", "Copyright\\=Ann\\0Bob"},
        {"trailing break", "Keywords=a\n", "Keywords\\=a\\n"},
        {"value with =", "ImageCaption=x=1\ny=2", "ImageCaption\\=x=1\\ny=2"},
        {"no =", "no line", "no line"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EscapeMetaLines({row.Line}), QStringList{row.Stored}) << row.Name;
        // Through the backup's bytes, whose lines end at CR LF, LF or CR.
        EXPECT_EQ(DecodeBackupLines(EncodeBackupLines({row.Line, "Next=1"})),
                  (QStringList{row.Line, "Next=1"}))
            << row.Name;
    }
    // Written before the escape existed, or by hand: read as they stand.
    const QStringList old{"ImageDescription=C:\\new\\0", "Artist=\\n", "ImageCaption\\=a\\qb\\"};
    EXPECT_EQ(UnescapeMetaLines(old),
              (QStringList{"ImageDescription=C:\\new\\0", "Artist=\\n", "ImageCaption=a\\qb\\"}));
}
