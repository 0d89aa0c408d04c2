// metaedit FILE NAME=VALUE...: sets record fields by their record names (EXIF_ARTIST=...,
// EXIF_GPSLATITUDEDEGREES=..., EXIF_ISOSPEEDRATINGS=100,0) and IPTC datasets (IPTC:2:25+=word appends
// one, IPTC:2:120=text replaces every 2:120 by one, an empty text removes them) and submits them as a
// save job of the file, the program's own path: its own record read, the edit applied, the writer of
// its type (JPEG: both segments in one rewrite; TIFF: the whole save; TIFF-structured raw files: in
// place), times and mode put back. Prints "ok" (followed by what the save had to give up, such as a
// text cut to the length a raw file holds), or the failure and exits 1. Values are taken as bytes,
// except the XP texts, which are UTF-8.
#include "core/SaveJob.h"
#include "imaging/FormatRegistry.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Fail(const std::string& why)
{
    std::printf("%s\n", why.c_str());
    return 1;
}

bool ParseInt(const std::string& text, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 0 || v > 255)
        return false;
    out = int(v);
    return true;
}

// IPTC:R:D or IPTC:R:D+ as a dataset edit; false when the numbers do not read.
bool ParseDataset(std::string name, const std::string& value, TDatasetEdit& edit)
{
    edit.Append = name.back() == '+';
    if (edit.Append)
        name.pop_back();
    const size_t colon = name.find(':', 5);
    edit.Value = value;
    return colon != std::string::npos && ParseInt(name.substr(5, colon - 5), edit.Record) &&
           ParseInt(name.substr(colon + 1), edit.Dataset) && edit.Record >= 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: metaedit FILE NAME=VALUE...\n");
        return 2;
    }
    // The program registers its camera-raw plug-in at start-up; raw files get their plug-in format.
    RegisterPluginLibrary("dcrawlib.dll");
    const QString path = QString::fromLocal8Bit(argv[1]);

    TMetaEdit edit;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos || eq == 0)
            return Fail("not NAME=VALUE: " + arg);
        const std::string name = arg.substr(0, eq);
        const std::string value = arg.substr(eq + 1);
        if (name.rfind("IPTC:", 0) == 0) {
            TDatasetEdit dataset;
            if (!ParseDataset(name, value, dataset))
                return Fail("bad IPTC dataset: " + name);
            edit.Datasets.push_back(std::move(dataset));
        } else {
            edit.Record.push_back({name, value});
        }
    }

    TSavePolicy policy;
    policy.UnsaveableAtEnd = false;
    TSaveJob job({path}, std::move(edit), std::move(policy));
    job.RunHere();
    const TSaveOutcome& outcome = job.Outcomes().front();
    if (outcome.State != TSaveState::Done)
        return Fail("not saved: " + outcome.Reason.toStdString());
    // A save that had to cut a text says which and what it kept.
    if (outcome.Reason.isEmpty())
        std::printf("ok\n");
    else
        std::printf("ok: %s\n", outcome.Reason.toStdString().c_str());
    return 0;
}
