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

TEST(MetaLines, TemplateLeavesEmptyLinesAndPixelDimensions)
{
    const QStringList lines{
        "ImageUniqueID=",     "Artist=Ann", "ExifImageWidth=480", "exifimageheight=360", "City= ",
        "ObjectName=Harbour", "no line",    "Keywords=a\nb"};
    EXPECT_EQ(TemplateLinesToApply(lines),
              (QStringList{"Artist=Ann", "ObjectName=Harbour", "Keywords=a\nb"}));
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
