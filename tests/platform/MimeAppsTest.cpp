#include "platform/MimeApps.h"

#include <gtest/gtest.h>

TEST(MimeApps, SplitDesktopExec)
{
    const struct
    {
        const char* exec;
        QStringList args;
    } cases[] = {
        {R"(marble --kml %u)", {"marble", "--kml", "%u"}},
        {R"("/opt/Google Earth/googleearth" %f)", {"/opt/Google Earth/googleearth", "%f"}},
        {R"("/opt/a \"b\"/run" x)", {R"(/opt/a "b"/run)", "x"}},
        {"/opt/tab\t  two", {"/opt/tab", "two"}},
        {R"("" x)", {"", "x"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SplitDesktopExec(c.exec), c.args) << c.exec;
}
