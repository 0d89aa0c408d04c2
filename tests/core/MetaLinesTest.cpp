// The lines of backups and templates: what a template applies to a file.
#include "core/MetaLines.h"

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
            record.RawTags.MakerNote = {'N', 'o', 't', 'e'};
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
