// Batch saves killed at random moments: every photo is either as it was or fully saved, and no
// temporary file stays once its folder is listed.
#include "TestSupport.h"
#include "platform/Leftovers.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Copies one corpus JPEG sixty times into a fresh photos folder and runs the savebatch program
// next to the test binary on it with an Artist edit, which RunAndKill kills at random moments. The
// second callback takes photo 0's bytes as the reference for a finished save. The third counts
// photos matching neither the original nor that reference. It also treats each non-photo entry as
// a temporary file that RemoveLeftover must remove.
TEST(SaveKill, KilledBatchSavesLeaveNoDamagedAndNoStrayFile)
{
    testsupport::TempDir dir;
    const fs::path source = testsupport::CopyCorpusFile("DSCN0010.jpg", dir.path());
    if (source.empty())
        GTEST_SKIP() << "corpus not available";
    const fs::path photos = dir / "photos";
    constexpr int Files = 60;
    const auto name = [](int i) { return "photo" + std::to_string(100 + i) + ".jpg"; };
    const std::vector<uint8_t> original = testsupport::ReadFileBytes(source);
    std::vector<uint8_t> saved;
    int damaged = 0, strays = 0, left = 0, done = 0;

    const auto program = fs::read_symlink("/proc/self/exe").parent_path() / "savebatch";
    ASSERT_TRUE(testsupport::RunAndKill(
        {program.string(), photos.string(), "Artist=Killed Batch"}, 10,
        [&] {
            fs::remove_all(photos);
            fs::create_directory(photos);
            for (int i = 0; i < Files; ++i)
                fs::copy_file(source, photos / name(i));
        },
        [&] { saved = testsupport::ReadFileBytes(photos / name(0)); },
        [&] {
            for (int i = 0; i < Files; ++i) {
                const std::vector<uint8_t> now = testsupport::ReadFileBytes(photos / name(i));
                // The comparisons add as 0 or 1.
                damaged += now != original && now != saved;
                done += now == saved;
            }
            for (const auto& entry : fs::directory_iterator(photos)) {
                if (entry.path().filename().string().starts_with("photo"))
                    continue;
                ++strays;
                // As the browser does when it lists the folder.
                if (!platform::RemoveLeftover(photos.string(), entry.path().filename().string(),
                                              testsupport::Now()))
                    ++left;
            }
        }));
    // If the saved bytes equalled the original, a finished save and an untouched file would look
    // the same and the damage count would prove nothing.
    ASSERT_NE(saved, original);
    std::printf("%d of %d files saved before the kills; %d temporary files found\n", done, 10 * Files,
                strays);
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(left, 0);
}
