/*
 * Checks the file-kind helpers from qmConst against tables of inputs: which file names count as
 * writable JPEG or TIFF files, which raw family an extension falls in, and how a kind's extension
 * list reads once its descriptions are stripped. Each row pairs an input with the expected answer,
 * and the input is streamed into the failure message so a failing row names itself.
 */
#include "core/qmConst.h"

#include <gtest/gtest.h>

TEST(FileKinds, CanWriteMetadataByExtension)
{
    const struct
    {
        const char* name;
        bool writable;
    } cases[] = {
        {"/photos/a.JPG", true},       {"/photos/a.jpeg", true},     {"/photos/a.tif", true},
        {"/photos/a.j2k", true},       {"/photos/a.TiFf", true},     {"/photos/a.jpe", false},
        {"/photos/a.png", false},      {"/photos/noext", false},     {"/photos.jpg/noext", false},
        {"a.tar.jpg", true},           {"", false},                  {"/photos/.jpg", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanWriteMetadata(c.name), c.writable) << c.name;
        // Both predicates are expected to agree on every row, so one table checks both. The rows
        // show that only the last dot counts ("a.tar.jpg"), that a dot in a folder name does not
        // ("/photos.jpg/noext"), and that case is ignored.
        EXPECT_EQ(IsJpegOrTiffFile(c.name), c.writable) << c.name;
    }
}

TEST(FileKinds, RawKindOfExt)
{
    const struct
    {
        const char* ext;
        const char* family;
    } cases[] = {
        {".kpdc", "Kodak_Raw"}, {".tif", "Tif_Raw"},     {".dng", "Adobe_Raw"}, {".arw", "Sony_Raw"},
        {".xyz", "Camera RAW"}, {".NEF", "Camera RAW"},  {"", "Camera RAW"},    {".cr2", "Canon_Raw"},
    };
    // Unknown extensions, the empty one and upper-case ".NEF" are all expected to fall back to the
    // generic "Camera RAW" family.
    for (const auto& c : cases)
        EXPECT_EQ(RawKindOfExt(c.ext), c.family) << c.ext;
}

TEST(FileKinds, ExtensionListsWithoutDescriptions)
{
    EXPECT_EQ(StripExtDescriptions(FileKinds[0].Extensions), ".jpg, .jp2, .j2k");
    EXPECT_EQ(ExtensionsOfKind(16), (QStringList{".srf", ".sr2", ".arw", ".pmp"}));
    // Items are trimmed, so masks built from them read "*.jp2", never "* .jp2".
    EXPECT_EQ(ExtensionsOfKind(0), (QStringList{".jpg", ".jp2", ".j2k"}));
    EXPECT_EQ(ExtensionsOfKind(2), QStringList{".bmp"});
    EXPECT_TRUE(ExtensionsOfKind(21).isEmpty());
    // Both index 21 and the negative index are expected to give an empty list rather than fail.
    EXPECT_TRUE(ExtensionsOfKind(-1).isEmpty());
}

TEST(FileKinds, EveryKindHasExtensionsAndRawKindsAreKnownFamilies)
{
    for (size_t i = 0; i < FileKinds.size(); ++i) {
        const QStringList exts = ExtensionsOfKind(int(i));
        ASSERT_FALSE(exts.isEmpty()) << FileKinds[i].Name;
        for (const QString& ext : exts) {
            EXPECT_TRUE(ext.startsWith('.')) << ext.toStdString();
            if (FileKinds[i].Raw) {
                // Any extension of a kind flagged Raw must map to a named family, never to the
                // generic fallback.
                EXPECT_NE(RawKindOfExt(ext), "Camera RAW") << ext.toStdString();
            }
        }
    }
}

TEST(FileKinds, StrInArrayIsExact)
{
    const QStringList items{"Make", "Model"};
    // Matching is exact: "model" differs only in case and is not found, and an empty list never
    // matches.
    EXPECT_TRUE(StrInArray(items, "Model"));
    EXPECT_FALSE(StrInArray(items, "model"));
    EXPECT_FALSE(StrInArray({}, "Make"));
}
