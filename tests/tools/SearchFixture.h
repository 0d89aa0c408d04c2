// A small photo tree for the search tests, written by exiftool: cameras, IPTC keywords, a file
// without Exif, JPEG files under all three extensions, a TIFF, a damaged file and a text file.
#pragma once

#include "TestSupport.h"
#include "imaging/ImageIO.h"
#include "tools/SearchWorker.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QString>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace searchfixture {

namespace fs = std::filesystem;

struct TFixtureFile
{
    const char* Name; // relative to the root
    int Width;
    std::vector<std::string> Tags; // exiftool assignments; empty writes nothing
};

inline const std::vector<TFixtureFile>& Files()
{
    static const std::vector<TFixtureFile> files{
        {"a/canon1.jpg",
         16,
         {"-Make=Canon", "-Model=Canon EOS 5D", "-ISO=400", "-FNumber=5.6", "-ExposureTime=1/125",
          "-ExposureCompensation=0", "-EXIF:Flash#=16", "-ColorSpace#=1", "-ImageDescription=Beach day",
          "-IPTC:Keywords=Beach", "-IPTC:Keywords=Sea", "-FocalLength=50"}},
        {"a/nikon.jpg",
         16,
         {"-Make=NIKON", "-Model=NIKON D70", "-ISO=200", "-FNumber=2.8", "-ExposureTime=1/60",
          "-ExposureCompensation=-0.3333333", "-EXIF:Flash#=25", "-ColorSpace#=65535", "-FocalLength=18"}},
        {"b/nomodel.jpg", 16, {"-IPTC:Keywords=Beach", "-IPTC:Keywords=Sea"}},
        {"b/canon2.JPEG", 16, {"-Make=Canon", "-Model=Canon PowerShot G9", "-ISO=100", "-FNumber=4"}},
        {"b/sub/canon3.jpe", 16, {"-Make=Canon", "-Model=canon ixus", "-ISO=800", "-FNumber=3.5"}},
        {"c/keywords.jpg",
         16,
         {"-Make=SONY", "-Model=DSC-W55", "-ISO=160", "-IPTC:Keywords=sea", "-IPTC:Keywords=beach"}},
        {"c/wide.jpg", 1100, {"-Make=Canon", "-Model=Canon EOS 20D", "-ISO=1600"}},
        {"c/scan.tif", 16, {"-Make=Epson", "-Model=Canon-free scanner", "-ISO=50"}},
        {"c/broken.jpg", 0, {}},
        {"c/notes.txt", 0, {}},
    };
    return files;
}

// A little-endian grey TIFF of width x 12 pixels, uncompressed, in one strip.
inline std::vector<uint8_t> GreyTiff(int width)
{
    const uint32_t height = 12;
    const uint32_t pixels = uint32_t(width) * height;
    const uint16_t tags[][2] = {{256, 0}, {257, 0}, {258, 8},  {259, 1}, {262, 1},
                                {273, 0}, {277, 1}, {278, 12}, {279, 0}};
    const uint32_t ifdOffset = 8 + pixels;
    std::vector<uint8_t> bytes{'I', 'I', 42, 0};
    auto put16 = [&](uint32_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put32(ifdOffset);
    bytes.insert(bytes.end(), pixels, 0x80);
    put16(uint16_t(std::size(tags)));
    for (const auto& tag : tags) {
        uint32_t value = tag[1];
        if (tag[0] == 256)
            value = uint32_t(width);
        else if (tag[0] == 257)
            value = height;
        else if (tag[0] == 273)
            value = 8;
        else if (tag[0] == 279)
            value = pixels;
        put16(tag[0]);
        put16(tag[0] == 273 || tag[0] == 279 ? 4 : 3); // LONG for offsets and counts, SHORT otherwise
        put32(1);
        put32(value);
    }
    put32(0);
    return bytes;
}

inline void WriteImage(const fs::path& path, int width)
{
    if (path.extension() == ".tif") {
        testsupport::WriteFileBytes(path, GreyTiff(width));
        return;
    }
    QImage image(width, 12, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG"));
}

// Writes the tree below root with one exiftool run.
inline void WriteTree(const fs::path& root)
{
    const fs::path argFile = root / "exiftool.args";
    {
        std::ofstream args(argFile);
        for (const TFixtureFile& file : Files()) {
            const fs::path path = root / file.Name;
            fs::create_directories(path.parent_path());
            if (file.Width == 0) {
                testsupport::WriteFileBytes(path, {0xFF, 0xD8, 0xFF, 0x00, 'n', 'o', 't'});
                continue;
            }
            WriteImage(path, file.Width);
            if (file.Tags.empty())
                continue;
            args << "-overwrite_original\n";
            for (const std::string& tag : file.Tags)
                args << tag << "\n";
            args << path.string() << "\n-execute\n";
        }
    }
    ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-@", argFile.string()}), 0);
    fs::remove(argFile);
}

// The paths a search finds, relative to root.
inline QSet<QString> Relative(const QStringList& paths, const fs::path& root)
{
    QSet<QString> names;
    const QDir dir(QString::fromStdString(root.string()));
    for (const QString& path : paths)
        names.insert(dir.relativeFilePath(path));
    return names;
}

// Runs job to its end on a search thread and returns what it found.
inline QStringList RunToEnd(const TSearchJob& job)
{
    TSearchWorker worker(job);
    worker.Start();
    worker.Wait();
    return worker.TakeBatch();
}

// Runs the event loop until run has ended (or timeoutMs passed); false on time-out.
inline bool WaitEnded(TSearchRun& run, int timeoutMs = 20000)
{
    if (!run.Running())
        return true;
    QEventLoop loop;
    bool ended = false;
    QObject::connect(&run, &TSearchRun::Ended, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return ended;
}

inline TSearchCondition Condition(const char* field, int choice, const QString& text = {},
                                  int64_t intValue = 0, double floatValue = 0)
{
    TSearchCondition c;
    c.FieldName = QString::fromLatin1(field);
    c.Choice = choice;
    c.Text = text;
    c.IntValue = intValue;
    c.FloatValue = floatValue;
    return c;
}

} // namespace searchfixture
