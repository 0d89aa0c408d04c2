/*
 * Tests in-place JPEG rotation through TransformJpeg and TransformJpegFile. The tests build small
 * gradient JPEGs with libjpeg-turbo and splice Exif, IPTC and comment segments in after the JFIF
 * segment. Rotations are checked pixel for pixel against jpegtran with -trim, and exiftool
 * listings of each file's segments are compared before and after. Other tests check that rejected
 * or failed files keep their bytes, mode, extended attributes, symlinks, hard links and timestamps
 * as stated. A forked child is killed at each write step through the testsupport hooks, and the
 * name must then hold either the original or the rotation.
 */
#include "imaging/JpegTransform.h"

#include "TestSupport.h"
#include "WriteFaults.h"
#include "platform/Leftovers.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

using TBytes = std::vector<uint8_t>;

// The JPEG length field counts its own two bytes but not the marker, big-endian: a 12-byte payload
// gives FF marker 00 0E. Payloads of 65534 bytes or more would wrap the length.
void AppendSegment(TBytes& out, uint8_t marker, const TBytes& payload)
{
    const size_t length = payload.size() + 2;
    out.insert(out.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length & 0xFF)});
    out.insert(out.end(), payload.begin(), payload.end());
}

// Embedded NUL bytes survive only when the std::string was built with an explicit length, as the
// callers below do.
TBytes Text(const std::string& text)
{
    return TBytes(text.begin(), text.end());
}

// Exif with a description and orientation 1, so that a reader shows whether the block survived
// unchanged (the transform must not touch the orientation).
TBytes ExifPayload()
{
    // The length 6 keeps both NULs. TIFF offsets count from the 'II' that follows, so the
    // description offset is 8 header + 2 count + 2×12 entries + 4 next-IFD bytes = 38, exactly
    // where the text is appended.
    TBytes p = Text(std::string("Exif\0\0", 6));
    const TBytes tiff = {'I',  'I',  0x2A, 0, 8,  0, 0, 0, 2,  0,       // two entries
                         0x0E, 0x01, 2,    0, 10, 0, 0, 0, 38, 0, 0, 0, // ImageDescription at 38
                         0x12, 0x01, 3,    0, 1,  0, 0, 0, 1,  0, 0, 0, // Orientation 1
                         0,    0,    0,    0};
    p.insert(p.end(), tiff.begin(), tiff.end());
    // Ten bytes including the terminating NUL, matching the count of 10 in the ImageDescription
    // entry.
    const TBytes description = Text(std::string("turn test\0", 10));
    p.insert(p.end(), description.begin(), description.end());
    return p;
}

TBytes IptcPayload()
{
    const std::string caption = "caption kept";
    // An IPTC dataset header whose last byte holds the caption length, so captions must stay under
    // 256 bytes.
    TBytes iptc = {0x1C, 2, 120, 0, uint8_t(caption.size())};
    iptc.insert(iptc.end(), caption.begin(), caption.end());
    TBytes p = Text(std::string("Photoshop 3.0\0", 14));
    // Resource size is written in the last of its four bytes only; the 12-byte caption gives 5 +
    // 12 = 17 bytes of IPTC data.
    p.insert(p.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, uint8_t(iptc.size())});
    p.insert(p.end(), iptc.begin(), iptc.end());
    // Resource data is padded to an even length; 17 is odd, so one zero byte follows.
    if (iptc.size() % 2)
        p.push_back(0);
    return p;
}

// A JPEG of a gradient with Exif, IPTC and a comment after the JFIF segment.
TBytes MakeJpeg(int width, int height, int subsamp)
{
    // Red follows x and green follows y, so any wrong rotation or mirror changes the decoded
    // pixels.
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* px = &rgb[(size_t(y) * width + x) * 3];
            px[0] = uint8_t(x * 255 / width);
            px[1] = uint8_t(y * 255 / height);
            px[2] = uint8_t((x * 7 + y * 13) & 0xFF);
        }
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Pitch 0 lets turbojpeg take width × 3; quality 90; the output buffer is allocated by
    // turbojpeg.
    const int rc =
        tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &buffer, &size, subsamp, 90, 0);
    tjDestroy(handle);
    EXPECT_EQ(rc, 0);
    TBytes plain(buffer, buffer + size);
    // The bytes were copied into plain first, since the buffer belongs to turbojpeg and must be
    // released with tjFree.
    tjFree(buffer);

    // SOI, then JFIF APP0 (whose length starts at byte 4), then our segments, then the rest.
    const size_t afterApp0 = 4 + ((plain[4] << 8) | plain[5]);
    TBytes out(plain.begin(), plain.begin() + afterApp0);
    AppendSegment(out, 0xE1, ExifPayload());
    AppendSegment(out, 0xED, IptcPayload());
    AppendSegment(out, 0xFE, Text("kept comment"));
    out.insert(out.end(), plain.begin() + afterApp0, plain.end());
    return out;
}

// Decoded RGB, three bytes per pixel, row-major with no padding.
struct TDecoded
{
    int Width = 0;
    int Height = 0;
    std::vector<unsigned char> Pixels;
};

// A failing header or decode is recorded as a non-fatal failure, and the struct is still returned,
// so callers comparing pixels see a mismatch rather than a crash.
TDecoded Decode(const TBytes& jpeg)
{
    TDecoded d;
    tjhandle handle = tjInitDecompress();
    int subsamp = 0, colorspace = 0;
    EXPECT_EQ(
        tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &d.Width, &d.Height, &subsamp, &colorspace), 0);
    d.Pixels.resize(size_t(d.Width) * d.Height * 3);
    EXPECT_EQ(
        tjDecompress2(handle, jpeg.data(), jpeg.size(), d.Pixels.data(), d.Width, 0, d.Height, TJPF_RGB, 0),
        0);
    tjDestroy(handle);
    return d;
}

// What exiftool finds in the file's segments, leaving out what belongs to the file system and the
// frame's size and subsampling (which a rotation changes: 4:2:2 turns into 4:4:0).
std::string Segments(const fs::path& file, std::vector<std::string> more = {})
{
    std::string out;
    // -a keeps duplicate tags, -G1 prefixes each with its group and -s prints short names. Two
    // files can then be compared by their whole listing text; extra arguments go before the file
    // name.
    std::vector<std::string> args = {"exiftool", "-a",
                                     "-G1",      "-s",
                                     "-x",       "System:all",
                                     "-x",       "ExifTool:all",
                                     "-x",       "Composite:all",
                                     "-x",       "File:ImageWidth",
                                     "-x",       "File:ImageHeight",
                                     "-x",       "File:YCbCrSubSampling"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(file.string());
    testsupport::RunProgram(args, &out);
    return out;
}

// Counts only direct entries; tests use it to show no temporary file was left beside the photo.
size_t EntriesIn(const fs::path& dir)
{
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Expected sizes come from dropping partial edge blocks. For example, 4:2:0 at 33×17 turned 90
// keeps the 16 whole-block rows, which become the width, and the full 33 columns, which become the
// height: 16×33. Turned 180, both edges trim: 32×16.
struct TRotateCase
{
    const char* Name;
    int Subsamp;
    int Width;
    int Height;
    TJpegTransformOp Op;
    const char* Degrees;
    int OutWidth; // expected after trimming
    int OutHeight;
};

// Block sizes: 16x16 (4:2:0), 16x8 (4:2:2), 8x8 (4:4:4 and grey). 33x17 is aligned for none of them.
// Rotating 90 trims the bottom edge, 270 the right edge, 180 both.
const TRotateCase RotateCases[] = {
    {"s420_aligned_90", TJSAMP_420, 48, 32, TJpegTransformOp::Rotate90, "90", 32, 48},
    {"s420_aligned_180", TJSAMP_420, 48, 32, TJpegTransformOp::Rotate180, "180", 48, 32},
    {"s420_aligned_270", TJSAMP_420, 48, 32, TJpegTransformOp::Rotate270, "270", 32, 48},
    {"s420_odd_90", TJSAMP_420, 33, 17, TJpegTransformOp::Rotate90, "90", 16, 33},
    {"s420_odd_180", TJSAMP_420, 33, 17, TJpegTransformOp::Rotate180, "180", 32, 16},
    {"s420_odd_270", TJSAMP_420, 33, 17, TJpegTransformOp::Rotate270, "270", 17, 32},
    {"s422_aligned_90", TJSAMP_422, 48, 32, TJpegTransformOp::Rotate90, "90", 32, 48},
    {"s422_aligned_180", TJSAMP_422, 48, 32, TJpegTransformOp::Rotate180, "180", 48, 32},
    {"s422_aligned_270", TJSAMP_422, 48, 32, TJpegTransformOp::Rotate270, "270", 32, 48},
    {"s422_odd_90", TJSAMP_422, 33, 17, TJpegTransformOp::Rotate90, "90", 16, 33},
    {"s422_odd_180", TJSAMP_422, 33, 17, TJpegTransformOp::Rotate180, "180", 32, 16},
    {"s422_odd_270", TJSAMP_422, 33, 17, TJpegTransformOp::Rotate270, "270", 17, 32},
    {"s444_aligned_90", TJSAMP_444, 48, 32, TJpegTransformOp::Rotate90, "90", 32, 48},
    {"s444_aligned_180", TJSAMP_444, 48, 32, TJpegTransformOp::Rotate180, "180", 48, 32},
    {"s444_aligned_270", TJSAMP_444, 48, 32, TJpegTransformOp::Rotate270, "270", 32, 48},
    {"s444_odd_90", TJSAMP_444, 33, 17, TJpegTransformOp::Rotate90, "90", 16, 33},
    {"s444_odd_180", TJSAMP_444, 33, 17, TJpegTransformOp::Rotate180, "180", 32, 16},
    {"s444_odd_270", TJSAMP_444, 33, 17, TJpegTransformOp::Rotate270, "270", 17, 32},
    {"gray_aligned_90", TJSAMP_GRAY, 48, 32, TJpegTransformOp::Rotate90, "90", 32, 48},
    {"gray_aligned_180", TJSAMP_GRAY, 48, 32, TJpegTransformOp::Rotate180, "180", 48, 32},
    {"gray_aligned_270", TJSAMP_GRAY, 48, 32, TJpegTransformOp::Rotate270, "270", 32, 48},
    {"gray_odd_90", TJSAMP_GRAY, 33, 17, TJpegTransformOp::Rotate90, "90", 16, 33},
    {"gray_odd_180", TJSAMP_GRAY, 33, 17, TJpegTransformOp::Rotate180, "180", 32, 16},
    {"gray_odd_270", TJSAMP_GRAY, 33, 17, TJpegTransformOp::Rotate270, "270", 17, 32},
};

// An empty fixture that exists only to carry the TRotateCase parameter.
class JpegRotate : public ::testing::TestWithParam<TRotateCase>
{
};

} // namespace

TEST_P(JpegRotate, MatchesJpegtranAndKeepsEverySegment)
{
    if (!testsupport::HaveProgram("jpegtran") || !testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "jpegtran or exiftool missing";
    const auto& c = GetParam();
    testsupport::TempDir dir;
    const fs::path original = dir / "original.jpg";
    const fs::path photo = dir / "photo.jpg";
    const fs::path reference = dir / "reference.jpg";
    // The untouched original is kept separately because photo is rewritten in place and jpegtran
    // must read the unrotated bytes.
    WriteFileBytes(original, MakeJpeg(c.Width, c.Height, c.Subsamp));
    WriteFileBytes(photo, ReadFileBytes(original));
    // -copy all keeps every marker segment and -trim drops partial edge blocks, the behaviour the
    // transform is expected to match.
    ASSERT_EQ(testsupport::RunProgram({"jpegtran", "-copy", "all", "-trim", "-rotate", c.Degrees, "-outfile",
                                       reference.string(), original.string()}),
              0);

    TJpegTransformOptions options;
    options.Op = c.Op;
    std::string error;
    ASSERT_TRUE(TransformJpegFile(photo.string(), options, error)) << error;

    const TDecoded ours = Decode(ReadFileBytes(photo));
    const TDecoded theirs = Decode(ReadFileBytes(reference));
    EXPECT_EQ(ours.Width, c.OutWidth);
    EXPECT_EQ(ours.Height, c.OutHeight);
    EXPECT_EQ(ours.Width, theirs.Width);
    EXPECT_EQ(ours.Height, theirs.Height);
    // Byte-for-byte pixel equality: a lossless transform of the same coefficients must decode
    // identically to jpegtran's.
    EXPECT_TRUE(ours.Pixels == theirs.Pixels);

    const std::string before = Segments(original);
    // Checking that the original listing holds all three inserted texts keeps the equality below
    // from passing on listings that both lack them.
    EXPECT_NE(before.find("caption kept"), std::string::npos) << before;
    EXPECT_NE(before.find("kept comment"), std::string::npos) << before;
    EXPECT_NE(before.find("turn test"), std::string::npos) << before;
    EXPECT_EQ(Segments(photo), before);
    // original, photo and reference only, so no temporary file survived.
    EXPECT_EQ(EntriesIn(dir.path()), 3u);
}

// Names each instance after its case, so a failure reads as, for example, s422_odd_270.
INSTANTIATE_TEST_SUITE_P(Table, JpegRotate, ::testing::ValuesIn(RotateCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(JpegTransform, AlignedTurnsAreReversible)
{
    std::string reason;
    // 48×32 is a multiple of the 16×16 blocks of 4:2:0, so nothing is trimmed and turns compose
    // exactly.
    const TBytes original = MakeJpeg(48, 32, TJSAMP_420);
    const TDecoded start = Decode(original);
    TJpegTransformOptions options;

    options.Op = TJpegTransformOp::Rotate90;
    auto turned = TransformJpeg(original, options, reason);
    ASSERT_TRUE(turned);
    options.Op = TJpegTransformOp::Rotate270;
    auto back = TransformJpeg(*turned, options, reason);
    ASSERT_TRUE(back);
    EXPECT_TRUE(Decode(*back).Pixels == start.Pixels);

    TBytes bytes = original;
    options.Op = TJpegTransformOp::Rotate90;
    // Four quarter turns must return to the starting pixels.
    for (int i = 0; i < 4; ++i) {
        auto next = TransformJpeg(bytes, options, reason);
        ASSERT_TRUE(next);
        bytes = *next;
    }
    EXPECT_TRUE(Decode(bytes).Pixels == start.Pixels);
}

TEST(JpegTransform, RejectedFilesAreLeftUntouched)
{
    const TBytes jpeg = MakeJpeg(48, 32, TJSAMP_420);
    const struct
    {
        const char* Name;
        TBytes Bytes;
    } rows[] = {
        {"photo.jp2", {0,   0,   0,   0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0,   0,   0,   0x14,
                       'f', 't', 'y', 'p',  'j', 'p', '2', ' ', 0,    0,    0,    0,    'j', 'p', '2', ' '}},
        {"truncated.jpg", TBytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3)},
        {"empty.jpg", {}},
        {"header-only.jpg", {0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        testsupport::TempDir dir;
        const fs::path file = dir / row.Name;
        WriteFileBytes(file, row.Bytes);
        std::string error;
        // {} means default options; failure must come with a non-empty reason.
        EXPECT_FALSE(TransformJpegFile(file.string(), {}, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadFileBytes(file), row.Bytes);
        EXPECT_EQ(EntriesIn(dir.path()), 1u);
    }
}

TEST(JpegTransform, FailedWriteLeavesThePhotoAsItWas)
{
    testsupport::TempDir dir;
    const fs::path photo = dir / "photo.jpg";
    const TBytes bytes = MakeJpeg(48, 32, TJSAMP_420);
    WriteFileBytes(photo, bytes);
    // A mode other than the usual default shows that the failed write did not disturb permissions.
    ASSERT_EQ(chmod(photo.c_str(), 0640), 0);
    // The hook ignores the write number and fails every write.
    testsupport::SetSafeWriteFailureHook([](int) { return false; });
    std::string error;
    EXPECT_FALSE(TransformJpegFile(photo.string(), {}, error));
    // Cleared before any assertion can stop the test, since EXPECT does not return early, so later
    // tests write normally.
    testsupport::SetSafeWriteFailureHook({});
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFileBytes(photo), bytes);
    EXPECT_EQ(fs::status(photo).permissions(), fs::perms(0640));
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(JpegTransform, RotatedFileKeepsModeBits)
{
    std::string reason;
    // With umask 022, a replacement file created from the umask would lose group write in the 0664
    // case; 0444 checks that a read-only photo can still be replaced and stays read-only.
    const mode_t oldMask = umask(022);
    for (const mode_t mode : {mode_t(0600), mode_t(0664), mode_t(0444)}) {
        SCOPED_TRACE(mode);
        testsupport::TempDir dir;
        const fs::path photo = dir / "photo.jpg";
        WriteFileBytes(photo, MakeJpeg(48, 32, TJSAMP_420));
        ASSERT_EQ(chmod(photo.c_str(), mode), 0);
        EXPECT_TRUE(TransformJpegFile(photo.string(), {}, reason)) << reason;
        struct stat st
        {
        };
        ASSERT_EQ(stat(photo.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    umask(oldMask);
}

TEST(JpegTransform, RotationGivesThePhotoANewFileWithTheTimeOfTheWrite)
{
    std::string reason;
    testsupport::TempDir dir;
    const fs::path photo = dir / "photo.jpg";
    const TBytes bytes = MakeJpeg(48, 32, TJSAMP_420);
    WriteFileBytes(photo, bytes);
    // A second name for the same inode: if it still holds the old bytes afterwards, the photo got
    // a new file instead of being rewritten in place.
    fs::create_hard_link(photo, dir / "other.jpg");
    // Thumbnail caches know a picture by its time: the turned one must not pass for the old one.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    // Sets access and modification times to a fixed old value of 1000000000 seconds, so a copied
    // timestamp would be detected.
    ASSERT_EQ(utimensat(AT_FDCWD, photo.c_str(), old, 0), 0);

    ASSERT_TRUE(TransformJpegFile(photo.string(), {}, reason)) << reason;
    struct stat st
    {
    };
    ASSERT_EQ(stat(photo.c_str(), &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, 1000000000);
    // Default options turn 48×32 into a width of 32.
    EXPECT_EQ(Decode(ReadFileBytes(photo)).Width, 32);
    EXPECT_EQ(ReadFileBytes(dir / "other.jpg"), bytes);
}

TEST(JpegTransform, RotatedFileKeepsExtendedAttributes)
{
    std::string reason;
    testsupport::TempDir dir;
    const fs::path photo = dir / "photo.jpg";
    WriteFileBytes(photo, MakeJpeg(48, 32, TJSAMP_420));
    // Where Dolphin keeps a file's tags and rating.
    const std::string tags = "holiday,beach";
    if (setxattr(photo.c_str(), "user.xdg.tags", tags.data(), tags.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    // A second attribute with a one-byte value checks that more than one attribute is carried
    // over.
    ASSERT_EQ(setxattr(photo.c_str(), "user.baloo.rating", "8", 1, 0), 0);

    ASSERT_TRUE(TransformJpegFile(photo.string(), {}, reason)) << reason;
    char value[64] = {};
    ASSERT_EQ(getxattr(photo.c_str(), "user.xdg.tags", value, sizeof value), ssize_t(tags.size()));
    EXPECT_EQ(std::string(value, tags.size()), tags);
    // The buffer is reused; only the first byte is read.
    ASSERT_EQ(getxattr(photo.c_str(), "user.baloo.rating", value, sizeof value), 1);
    EXPECT_EQ(value[0], '8');
    EXPECT_EQ(Decode(ReadFileBytes(photo)).Width, 32);
}

TEST(JpegTransform, SymbolicLinkStaysALink)
{
    std::string reason;
    testsupport::TempDir dir;
    const fs::path photo = dir / "photo.jpg";
    const fs::path link = dir / "link.jpg";
    WriteFileBytes(photo, MakeJpeg(48, 32, TJSAMP_420));
    // A relative target, resolved against the link's folder.
    fs::create_symlink("photo.jpg", link);

    ASSERT_TRUE(TransformJpegFile(link.string(), {}, reason)) << reason;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Decode(ReadFileBytes(photo)).Width, 32);
    // Only the photo and the link: the link was not replaced by a regular file and no temporary
    // remains.
    EXPECT_EQ(EntriesIn(dir.path()), 2u);
}

TEST(JpegTransform, CorpusFilesRotateWithTheirMetadata)
{
    std::string reason;
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    testsupport::TempDir dir;
    for (const char* name : {"Canon_40D.jpg", "BlueSquare.jpg"}) {
        SCOPED_TRACE(name);
        const fs::path photo = testsupport::CopyCorpusFile(name, dir.path());
        // Skipping inside the loop ends the whole test, including the remaining corpus name.
        if (photo.empty())
            GTEST_SKIP() << "corpus not available";
        const fs::path original = dir / (std::string("original-") + name);
        fs::copy_file(photo, original);
        const TDecoded before = Decode(ReadFileBytes(photo));
        ASSERT_TRUE(TransformJpegFile(photo.string(), {}, reason)) << reason;
        const TDecoded after = Decode(ReadFileBytes(photo));
        // The default transform swaps the sides.
        EXPECT_EQ(after.Height, before.Width);
        // Everything but the thumbnail's directory stays; the thumbnail is turned too, or left out
        // where it cannot be turned exactly.
        EXPECT_EQ(Segments(photo, {"-x", "IFD1:all"}), Segments(original, {"-x", "IFD1:all"}));
        std::string size;
        // -b writes the thumbnail's binary bytes; empty output means the rotated file has no
        // thumbnail, which is allowed.
        testsupport::RunProgram({"exiftool", "-s3", "-ThumbnailImage", "-b", photo.string()}, &size);
        if (!size.empty()) {
            const TDecoded thumb = Decode(TBytes(size.begin(), size.end()));
            // The thumbnail must be landscape or portrait exactly as the main picture now is.
            EXPECT_EQ(thumb.Width < thumb.Height, after.Width < after.Height);
        }
    }
}

namespace {

// Where a rotation is killed: before a write(2) of the new bytes (by number) or at a step of the safe
// write; and what the folder then holds.
struct TKillPoint
{
    const char* Name;
    bool Unnamed; // the file system's unnamed temporary files in use
    int Write;    // 0: none
    std::optional<platform::TWriteStep> Step;
    bool Rotated;         // the photo's name holds the rotation
    bool LeavesTemporary; // a named temporary file is left until the stray cleanup
};

using platform::TWriteStep;
// Rotated is true only once the rename has happened. A named temporary file remains when the kill
// falls after the file got a name and before the rename: from Created onward without unnamed
// files, or at Named with them.
const TKillPoint KillPoints[] = {
    {"unnamed_created", true, 0, TWriteStep::Created, false, false},
    {"unnamed_first_write", true, 1, {}, false, false},
    {"unnamed_third_write", true, 3, {}, false, false},
    {"unnamed_flushed", true, 0, TWriteStep::Flushed, false, false},
    {"unnamed_named", true, 0, TWriteStep::Named, false, true},
    {"unnamed_renamed", true, 0, TWriteStep::Renamed, true, false},
    {"named_created", false, 0, TWriteStep::Created, false, true},
    {"named_third_write", false, 3, {}, false, true},
    {"named_flushed", false, 0, TWriteStep::Flushed, false, true},
    {"named_renamed", false, 0, TWriteStep::Renamed, true, false},
};

} // namespace

TEST(JpegTransform, KilledAtAnyStepTheNameHoldsTheOriginalOrTheRotation)
{
    // Large enough for three writes of the new bytes.
    const TBytes original = MakeJpeg(3000, 2000, TJSAMP_444);
    // Above 2 MiB, so the new bytes take at least three write calls and the third-write kill
    // points are reached.
    ASSERT_GT(original.size(), size_t(2) << 20);
    std::string reason;
    // The expected rotation uses the same default options as the child, so a completed rename must
    // give identical bytes.
    const auto rotated = TransformJpeg(original, {}, reason);
    ASSERT_TRUE(rotated) << reason;
    for (const TKillPoint& point : KillPoints) {
        SCOPED_TRACE(point.Name);
        testsupport::TempDir dir;
        const fs::path photo = dir / "photo.jpg";
        WriteFileBytes(photo, original);
        // Hooks are installed only in the child, so the parent's writes and later tests are
        // unaffected. SIGKILL gives the code no chance to clean up.
        const pid_t child = fork();
        if (child == 0) {
            testsupport::SetUnnamedTemporaryAllowed(point.Unnamed);
            testsupport::SetSafeWriteFailureHook([&point](int n) {
                if (n == point.Write)
                    raise(SIGKILL);
                return true;
            });
            // An empty Step never equals a real step, so write-number rows are killed only by the
            // hook above.
            testsupport::SetWriteStepHook([&point](TWriteStep step) {
                if (point.Step == step)
                    raise(SIGKILL);
            });
            TransformJpegFile(photo.string(), {}, reason);
            // Reached only if no kill point fired; the parent then fails the signal check.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed: " << status;

        // The name must hold one complete version, never a mix.
        EXPECT_TRUE(ReadFileBytes(photo) == (point.Rotated ? *rotated : original));
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path() != photo)
                others.push_back(entry.path().filename().string());
        EXPECT_EQ(others.size(), point.LeavesTemporary ? 1u : 0u);
        // What is left is a stray temporary file, removed once its folder is listed.
        for (const std::string& name : others)
            EXPECT_TRUE(platform::RemoveLeftover(dir.path().string(), name, testsupport::Now())) << name;
        // After cleanup only the photo remains.
        EXPECT_EQ(EntriesIn(dir.path()), 1u);
    }
}
