#include "platform/Trash.h"

#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Items go into the home trash with an info file that names where they were (escaped as the trash
// layout asks) and when; a second item of the same name gets a name of its own there.
TEST(TrashTest, ItemsGoToTheHomeTrashWithTheirOrigin)
{
    testsupport::TempDir dir;
    const fs::path data = dir / "data";
    const std::string before = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    struct TRestore
    {
        std::string Value;
        ~TRestore() { setenv("XDG_DATA_HOME", Value.c_str(), 1); }
    } restore{before};
    fs::create_directories(dir / "photos" / "Album 2");
    testsupport::WriteFileBytes(dir / "photos" / "Album 2" / "x.jpg", {'x'});
    testsupport::WriteFileBytes(dir / "photos" / "Ärger 100%.jpg", {'1'});
    const fs::path again = dir / "again";
    fs::create_directories(again);
    testsupport::WriteFileBytes(again / "Ärger 100%.jpg", {'2'});

    struct TCase
    {
        fs::path Path;
        std::string InTrash;
        std::string Escaped;
    };
    const TCase cases[] = {
        {dir / "photos" / "Album 2", "Album 2", "Album%202"},
        {dir / "photos" / "Ärger 100%.jpg", "Ärger 100%.jpg", "%C3%84rger%20100%25.jpg"},
        {again / "Ärger 100%.jpg", "Ärger 100%.jpg.2", "%C3%84rger%20100%25.jpg"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path.string());
        std::string trashed, error;
        ASSERT_TRUE(platform::MoveToTrash(c.Path.string(), &trashed, &error)) << error;
        EXPECT_FALSE(fs::exists(c.Path));
        EXPECT_EQ(trashed, (data / "Trash" / "files" / c.InTrash).string());
        EXPECT_TRUE(fs::exists(trashed));
        const std::string info = ReadText(data / "Trash" / "info" / (c.InTrash + ".trashinfo"));
        // The test folders' names need no escapes.
        const std::string path = c.Path.parent_path().string() + "/" + c.Escaped;
        EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + path + "\nDeletionDate=", 0), 0u) << info;
        // A date and time of the form 2024-05-01T12:30:00.
        const size_t date = info.find("DeletionDate=") + 13;
        ASSERT_LT(date + 19, info.size() + 1);
        EXPECT_EQ(info[date + 4], '-');
        EXPECT_EQ(info[date + 10], 'T');
        EXPECT_EQ(info.back(), '\n');
    }
    EXPECT_EQ(testsupport::ReadFileBytes(data / "Trash" / "files" / "Album 2" / "x.jpg"),
              std::vector<uint8_t>{'x'});

    std::string error;
    EXPECT_FALSE(platform::MoveToTrash((dir / "missing.jpg").string(), nullptr, &error));
    EXPECT_NE(error.find("missing.jpg"), std::string::npos) << error;
    EXPECT_FALSE(platform::MoveToTrash("relative.jpg", nullptr, &error));
    EXPECT_FALSE(fs::exists(data / "Trash" / "info" / "missing.jpg.trashinfo"));
}
