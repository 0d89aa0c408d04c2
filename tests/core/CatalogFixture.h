// Shared by the catalogue tests: a fresh copy of the built template and the sqlite3 tool as the
// independent reader of what the code wrote.
#pragma once

#include "TestSupport.h"

#include <QString>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace catalogtest {

namespace fs = std::filesystem;

inline QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// The template the build placed beside the test program.
inline fs::path TemplatePath()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "qm.dat";
}

inline fs::path CopyTemplate(const fs::path& dir, const std::string& name = "qmdata.cch")
{
    const fs::path target = dir / name;
    fs::copy_file(TemplatePath(), target, fs::copy_options::overwrite_existing);
    return target;
}

// Output of the sqlite3 tool for one SQL text, without the last line break.
inline std::string Sql(const fs::path& db, const std::string& sql)
{
    std::string out;
    EXPECT_EQ(testsupport::RunProgram({"sqlite3", db.string(), sql}, &out), 0) << sql;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

#define REQUIRE_SQLITE3()                                                                                    \
    if (!testsupport::HaveProgram("sqlite3"))                                                                \
    GTEST_SKIP() << "sqlite3 not installed"

} // namespace catalogtest
