#include "platform/Scanner.h"

#include "SaneTestBackend.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>

using platform::TScanConstraint;
using platform::TScanImage;
using platform::TScanner;
using testsupport::TSaneOptions;

namespace {

// SANE unloads its backends when it closes; what they still hold then (a reader thread's buffer) shows
// to the leak checker of the sanitizer build as a leak. Kept loaded, their memory stays reachable.
const bool SaneBackendsKept = [] {
    for (const std::string& backend : {std::string("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1"),
                                       std::string(QUILLON_SANE_BACKEND_DIR) + "/libsane-standin.so.1"})
        ::dlopen(backend.c_str(), RTLD_NOW | RTLD_NODELETE);
    return true;
}();

} // namespace

namespace {

constexpr const char* Device = "test:0";

class ScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(Scanner.Open(Device, &why)) << why;
        Apply(testsupport::TestBackendBaseline);
    }

    void Apply(const TSaneOptions& options)
    {
        for (const auto& [name, value] : options) {
            std::string why;
            ASSERT_TRUE(Scanner.SetValue(name, value, &why)) << name << ": " << why;
        }
    }

    TScanner Scanner;
};

// Line art rows end in a partly used byte whose unused bits the backend leaves as they happen to be.
std::vector<uint8_t> PaddingCleared(std::vector<uint8_t> bytes, const TScanImage& image)
{
    const int unused = (8 - image.Width % 8) % 8;
    const size_t row = (size_t(image.Width) + 7) / 8;
    if (image.Depth == 1 && unused)
        for (size_t end = row; end <= bytes.size(); end += row)
            bytes[end - 1] &= uint8_t(0xFF << unused);
    return bytes;
}

// The image's rows without the bytes a line may carry beyond its pixels, as PNM stores them: 16-bit
// samples big-endian.
std::vector<uint8_t> PnmBytesOf(const TScanImage& image)
{
    const size_t row = (size_t(image.Width) * size_t(image.Channels) * size_t(image.Depth) + 7) / 8;
    std::vector<uint8_t> bytes;
    for (int y = 0; y < image.Height; ++y) {
        const uint8_t* line = image.Pixels.data() + size_t(y) * size_t(image.BytesPerLine);
        bytes.insert(bytes.end(), line, line + row);
    }
    if (image.Depth == 16) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            uint16_t sample;
            std::memcpy(&sample, &bytes[i], 2);
            bytes[i] = uint8_t(sample >> 8);
            bytes[i + 1] = uint8_t(sample);
        }
    }
    return PaddingCleared(std::move(bytes), image);
}

} // namespace

TEST(ScannerList, FindsTheTestBackendsDevices)
{
    std::vector<platform::TScannerDevice> devices;
    std::string why;
    ASSERT_TRUE(platform::ListScanners(devices, &why)) << why;
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].Name, "test:0");
    EXPECT_EQ(devices[1].Name, "test:1");
    EXPECT_EQ(devices[0].Vendor, "Noname");
    EXPECT_EQ(devices[2].Name, testsupport::StandinDevice);
}

// A scanner switched on after the first listing is found by the next one, and one switched off is
// gone from it.
TEST(ScannerList, EveryListingLooksAgain)
{
    testsupport::TSaneConfig config({"standin"});
    const auto names = [] {
        std::vector<platform::TScannerDevice> devices;
        std::string why;
        EXPECT_TRUE(platform::ListScanners(devices, &why)) << why;
        std::vector<std::string> names;
        for (const auto& d : devices)
            names.push_back(d.Name);
        return names;
    };
    EXPECT_EQ(names(), std::vector<std::string>{testsupport::StandinDevice});
    config.Enable({"standin", "test"});
    EXPECT_EQ(names(), (std::vector<std::string>{"test:0", "test:1", testsupport::StandinDevice}));
    config.Enable({});
    EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST(ScannerOpen, UnknownDeviceFailsWithReason)
{
    TScanner scanner;
    std::string why;
    EXPECT_FALSE(scanner.Open("test:9", &why));
    EXPECT_NE(why.find("test:9"), std::string::npos);
    EXPECT_FALSE(scanner.IsOpen());
}

// The test backend starts at a resolution below its own range, which scans one pixel: settled, it
// scans at the resolution asked for; a resolution the device allows is kept.
TEST(ScannerOpen, ResolutionTheDeviceDoesNotAllowIsSettled)
{
    std::vector<platform::TScannerDevice> devices;
    ASSERT_TRUE(platform::ListScanners(devices)); // SANE starts anew: the devices' first settings
    TScanner scanner;
    std::string why;
    ASSERT_TRUE(scanner.Open(Device, &why)) << why;
    ASSERT_LT(scanner.XResolution(), 1);
    ASSERT_TRUE(scanner.SettleResolution(300, &why)) << why;
    EXPECT_DOUBLE_EQ(scanner.XResolution(), 300);
    ASSERT_TRUE(scanner.SetResolution(150, 150));
    ASSERT_TRUE(scanner.SettleResolution(300, &why)) << why;
    EXPECT_DOUBLE_EQ(scanner.XResolution(), 150);
}

TEST(ScanConstraint, NearestAllowedValue)
{
    TScanConstraint range;
    range.Kind = TScanConstraint::TKind::Range;
    range.Min = 4;
    range.Max = 193;
    range.Quant = 2;
    TScanConstraint words;
    words.Kind = TScanConstraint::TKind::WordList;
    words.Words = {75, 150, 300, 600};
    const TScanConstraint none;
    const struct
    {
        const TScanConstraint& Constraint;
        double Value;
        double Expected;
    } cases[] = {
        {range, 1, 4},      {range, 7, 8},
        {range, 99.2, 100}, {range, 500, 192}, // the last step that stays inside the range
        {words, 0, 75},     {words, 200, 150},
        {words, 9600, 600}, {none, 123.5, 123.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.Constraint.Nearest(c.Value), c.Expected) << c.Value;
}

// Backends name their modes differently; each name is taken for its pixel type whatever its case,
// and a mode that is none of the three (halftone, dithered grey) is not offered as one.
TEST(ScanModes, OtherBackendsNamesGiveTheirPixelTypes)
{
    const struct
    {
        const char* Mode;
        std::optional<int> Type;
    } cases[] = {
        {"Color", platform::PixelRgb},
        {"color", platform::PixelRgb},
        {"24bit Color", platform::PixelRgb},
        {"16bit Color", platform::PixelRgb},
        {"Gray", platform::PixelGray},
        {"True Gray", platform::PixelGray},
        {"Lineart", platform::PixelBlackWhite},
        {"Binary", platform::PixelBlackWhite},
        {"Black & White", platform::PixelBlackWhite},
        {"Halftone", std::nullopt},
        {"Gray[Error Diffusion]", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::PixelTypeOfMode(c.Mode), c.Type) << c.Mode;
}

TEST_F(ScannerTest, ResolutionMovesIntoTheDevicesRange)
{
    const struct
    {
        double Asked;
        double Set;
    } cases[] = {{75, 75}, {0, 1}, {75.4, 75}, {19200, 1200}};
    for (const auto& c : cases) {
        std::string why;
        ASSERT_TRUE(Scanner.SetResolution(c.Asked, c.Asked, &why)) << why;
        EXPECT_DOUBLE_EQ(Scanner.XResolution(), c.Set) << c.Asked;
        // One resolution option serves both directions.
        EXPECT_DOUBLE_EQ(Scanner.YResolution(), c.Set) << c.Asked;
    }
}

TEST_F(ScannerTest, PixelTypesFollowTheModes)
{
    EXPECT_EQ(Scanner.PixelTypes(), (std::vector<int>{platform::PixelGray, platform::PixelRgb}));
    ASSERT_TRUE(Scanner.SetPixelType(platform::PixelRgb));
    EXPECT_EQ(Scanner.Value("mode"), "Color");
    EXPECT_EQ(Scanner.PixelType(), platform::PixelRgb);
    std::string why;
    EXPECT_FALSE(Scanner.SetPixelType(platform::PixelBlackWhite, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(Scanner.PixelType(), platform::PixelRgb);
}

TEST_F(ScannerTest, FrameInInchesOverMillimetres)
{
    ASSERT_TRUE(Scanner.SetFrame(platform::TScanFrame{1, 0.5, 2, 3}));
    // The area options count whole millimetres: 25.4 mm becomes 25.
    EXPECT_EQ(Scanner.Value("tl-x"), "25");
    EXPECT_EQ(Scanner.Value("br-y"), "76");
    auto frame = Scanner.Frame();
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->Left, 25 / 25.4, 1e-4);
    EXPECT_NEAR(frame->Top, 13 / 25.4, 1e-4);
    EXPECT_NEAR(frame->Right, 51 / 25.4, 1e-4);
    EXPECT_NEAR(frame->Bottom, 76 / 25.4, 1e-4);

    // Without a frame the whole area is scanned.
    ASSERT_TRUE(Scanner.SetFrame(std::nullopt));
    frame = Scanner.Frame();
    ASSERT_TRUE(frame);
    EXPECT_DOUBLE_EQ(frame->Left, 0);
    EXPECT_NEAR(frame->Right, 200 / 25.4, 1e-4);
    EXPECT_NEAR(frame->Bottom, 200 / 25.4, 1e-4);
}

TEST_F(ScannerTest, SetValueRefusesWhatTheOptionDoesNotTake)
{
    const struct
    {
        const char* Name;
        const char* Value;
    } cases[] = {
        {"mode", "Infrared"},
        {"resolution", "75dpi"},
        {"hand-scanner", "maybe"},
        {"no-such-option", "1"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(Scanner.SetValue(c.Name, c.Value, &why)) << c.Name;
        EXPECT_FALSE(why.empty()) << c.Name;
    }
    EXPECT_EQ(Scanner.Value("mode"), "Gray");
}

// Every kind of image the test backend sends, against what scanimage makes of the same settings.
TEST_F(ScannerTest, AcquiresTheSamePixelsAsScanimage)
{
    const struct
    {
        const char* Name;
        TSaneOptions Options;
        int Depth;
        int Channels;
    } cases[] = {
        {"colour pattern at 75 dpi",
         {{"mode", "Color"}, {"resolution", "75"}, {"test-picture", "Color pattern"}},
         8,
         3},
        {"16-bit gray",
         {{"mode", "Gray"}, {"depth", "16"}, {"resolution", "40"}, {"test-picture", "Color pattern"}},
         16,
         1},
        {"16-bit colour",
         {{"mode", "Color"}, {"depth", "16"}, {"resolution", "30"}, {"test-picture", "Color pattern"}},
         16,
         3},
        {"line art",
         {{"mode", "Gray"}, {"depth", "1"}, {"resolution", "45"}, {"test-picture", "Grid"}},
         1,
         1},
        {"three passes, green first",
         {{"mode", "Color"},
          {"three-pass", "yes"},
          {"three-pass-order", "GBR"},
          {"resolution", "50"},
          {"test-picture", "Color pattern"}},
         8,
         3},
        {"hand scanner without a line count",
         {{"hand-scanner", "yes"}, {"resolution", "50"}, {"test-picture", "Color pattern"}},
         8,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Apply(c.Options);
        TScanImage image;
        std::string why;
        bool cancelled = true;
        int64_t lastDone = 0, lastTotal = 0;
        ASSERT_TRUE(Scanner.Acquire(
            image, [&](int64_t done, int64_t total) { lastDone = done, lastTotal = total; }, &why,
            &cancelled))
            << why;
        EXPECT_FALSE(cancelled);
        EXPECT_EQ(image.Depth, c.Depth);
        EXPECT_EQ(image.Channels, c.Channels);
        const auto pnm = testsupport::ScanimagePnm(Device, c.Options);
        ASSERT_TRUE(pnm);
        EXPECT_EQ(image.Width, pnm->Width);
        EXPECT_EQ(image.Height, pnm->Height);
        EXPECT_TRUE(PnmBytesOf(image) == PaddingCleared(pnm->Pixels, image));
        EXPECT_GT(lastDone, 0);
        if (c.Options[0].first == "hand-scanner")
            EXPECT_EQ(lastTotal, -1); // no line count: the progress cannot know the end
        else
            EXPECT_EQ(lastDone, lastTotal);
    }
}

TEST_F(ScannerTest, ResolutionTravelsWithTheImage)
{
    Apply({{"resolution", "75"}});
    TScanImage image;
    ASSERT_TRUE(Scanner.Acquire(image, {}));
    EXPECT_DOUBLE_EQ(image.XResolution, 75);
    EXPECT_DOUBLE_EQ(image.YResolution, 75);
}

// The failures and stalls of a driver, from the stand-in backend.
class StandinScannerTest : public ScannerTest
{
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(Scanner.Open(testsupport::StandinDevice, &why)) << why;
        Apply(testsupport::StandinBaseline);
    }
};

TEST_F(StandinScannerTest, DeviceFailureEndsTheAcquisitionWithItsReason)
{
    const struct
    {
        const char* Status;
        const char* Reason;
        bool Cancelled;
    } cases[] = {
        {"SANE_STATUS_JAMMED", "jammed", false},
        {"SANE_STATUS_IO_ERROR", "I/O", false},
        {"SANE_STATUS_NO_DOCS", "ocument", false},
        {"SANE_STATUS_CANCELLED", "cancelled", true},
    };
    for (const auto& c : cases) {
        Apply({{"read-status", c.Status}});
        TScanImage image;
        std::string why;
        bool cancelled = !c.Cancelled;
        EXPECT_FALSE(Scanner.Acquire(image, {}, &why, &cancelled)) << c.Status;
        EXPECT_NE(why.find(c.Reason), std::string::npos) << c.Status << ": " << why;
        EXPECT_EQ(cancelled, c.Cancelled) << c.Status;
        EXPECT_TRUE(image.Pixels.empty()) << c.Status;
    }
    // The device is free again for the next scan.
    Apply({{"read-status", "SANE_STATUS_GOOD"}});
    TScanImage image;
    EXPECT_TRUE(Scanner.Acquire(image, {}));
    EXPECT_EQ(image.Width, 50);
}

TEST_F(StandinScannerTest, CancelFromAnotherThreadEndsARunningScan)
{
    // Every block after the first takes a minute: only the cancel can end the scan in time.
    Apply({{"resolution", "600"}, {"read-delay", "60000"}});
    std::atomic<bool> started{false};
    TScanImage image;
    std::string why;
    bool cancelled = false;
    bool ok = true;
    std::thread worker([&] {
        ok = Scanner.Acquire(
            image, [&](int64_t, int64_t) { started = true; }, &why, &cancelled);
    });
    while (!started)
        std::this_thread::yield();
    Scanner.Cancel();
    worker.join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(cancelled);
    Apply(testsupport::StandinBaseline);
    EXPECT_TRUE(Scanner.Acquire(image, {}));
}

// A driver that never returns from sane_read or sane_cancel: the thread that cancels and closes (the
// window's) never waits for it beyond a few seconds, later calls fail at once with the reason, and the
// process still ends. Each case runs in a child process, as SANE stays unusable in one after this.
TEST_F(StandinScannerTest, HangingDriverIsLeftBehind)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* hang : {"read", "cancel"}) {
        SCOPED_TRACE(hang);
        const auto leaveBehind = [this, hang] {
            using Clock = std::chrono::steady_clock;
            const auto seconds = [](Clock::time_point since) {
                return std::chrono::duration<double>(Clock::now() - since).count();
            };
            Apply({{"resolution", "600"}, {"read-delay", "60000"}, {"hang", hang}});
            std::atomic<bool> started{false};
            std::thread([&started, acquire = Scanner.Acquisition()] {
                TScanImage image;
                acquire(
                    image, [&started](int64_t, int64_t) { started = true; }, nullptr, nullptr);
            }).detach();
            const auto begun = Clock::now();
            while (!started) {
                if (seconds(begun) > 10)
                    std::_Exit(5);
                std::this_thread::yield();
            }
            auto since = Clock::now();
            Scanner.Cancel();
            if (seconds(since) > 1)
                std::_Exit(2);
            since = Clock::now();
            Scanner.Close();
            if (seconds(since) > 3 || Scanner.IsOpen())
                std::_Exit(3);
            std::string why;
            since = Clock::now();
            if (Scanner.Open(testsupport::StandinDevice, &why) || seconds(since) > 1 ||
                why.find("restart") == std::string::npos)
                std::_Exit(4);
            std::exit(0); // the process ends although a thread is still in the driver
        };
        EXPECT_EXIT(leaveBehind(), ::testing::ExitedWithCode(0), "");
    }
}
