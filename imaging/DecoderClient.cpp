/*
 * Runs decodes of PCX, DCX, PSD and DICOM in a child process, limited by a process-wide pool of
 * slots, and turns the child's answer or its way of ending into a picture or a TDecodeFailure. One
 * TSlots holds the pool under its mutex. DecodeInChild takes a slot, waiting at most SlotWait and
 * never while a TDecodeAlone waits. TDecodeAlone empties the pool for one thread, and
 * SetDecoderSettings waits until every slot is back before it resizes the pool. The answer is read
 * in a fixed order: the frame header, then either the reason text of a refusal or the pixel rows.
 * Each failure is marked as blaming the data or a limit, and limits shared with other work are
 * flagged so the caller can retry.
 */
#include "imaging/DecoderClient.h"

#include "imaging/DecoderFrame.h"
#include "imaging/FormatDetect.h"
#include "platform/ChildProcess.h"

#include <QThread>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>

// ASan reserves terabytes of address space for its shadow memory: an RLIMIT_AS would stop the child
// before main. Sanitizer builds keep ImageMagick's own limits and the deadline only.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLON_DECODER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define QUILLON_DECODER_SANITIZED 1
#endif
#endif

namespace {

constexpr uint64_t MiB = uint64_t(1) << 20;
// Largest width or height taken from the child's header; it also keeps the int conversions for
// QImage in range.
constexpr uint32_t MaxSide = 65535;

// Shared by every decode in the process; every field is read and written under Lock, and Changed
// is notified whenever slots come back. Total 0 means not yet prepared. Free 0 with Total above 0
// is what TDecodeAlone leaves while it holds the pool.
struct TSlots
{
    std::mutex Lock;
    std::condition_variable Changed;
    TDecoderSettings Settings;
    int Total = 0;
    int Free = 0;
    int AloneWaiting = 0;
    uint64_t Started = 0; // decodes started so far, to tell whether others ran beside one
};

// A function-local static, built on the first call; C++ makes that first construction thread-safe.
TSlots& Slots()
{
    static TSlots pool;
    return pool;
}

// How many pool this thread holds through TDecodeAlone.
thread_local int heldAlone = 0;

int SlotCount(const TDecoderSettings& settings)
{
    // For example, Slots 0 on a machine with 8 hardware threads gives 8 slots, and the pool never
    // has fewer than 1.
    return settings.Slots > 0 ? settings.Slots : std::max(1, QThread::idealThreadCount());
}

// Start-up under the lock: the pool follow the settings while no decode runs.
void Prepare(TSlots& pool)
{
    // Total is 0 only until the first Prepare or SetDecoderSettings, so later calls leave the
    // counts alone.
    if (pool.Total == 0) {
        pool.Total = SlotCount(pool.Settings);
        pool.Free = pool.Total;
    }
}

const char* CoderOf(int format)
{
    // The coder names go to the child as its first argument; nullptr makes DecodeInChild refuse
    // the format before any slot is taken.
    switch (format) {
    case FormatPcx:
        return "PCX";
    case FormatDcx:
        return "DCX";
    case FormatPsd:
        return "PSD";
    case FormatDicom:
        return "DCM";
    default:
        return nullptr;
    }
}

QImage::Format QtFormatOf(TDecoderPixels pixels)
{
    // These formats match DecoderBytesPerPixel (4, 4, 1 and 3 bytes), so the child's rows can be
    // copied straight into the scan lines.
    switch (pixels) {
    case TDecoderPixels::Rgba:
        return QImage::Format_RGBA8888;
    case TDecoderPixels::Rgbx:
        return QImage::Format_RGBX8888;
    case TDecoderPixels::Grey:
        return QImage::Format_Grayscale8;
    case TDecoderPixels::Rgb:
        return QImage::Format_RGB888;
    }
    return QImage::Format_Invalid;
}

std::string Seconds(std::chrono::milliseconds time)
{
    const auto ms = time.count();
    // For example, 20000 ms gives "20 s" and 1500 ms gives "1500 ms".
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The system's load: the processors' idle share over a short look (/proc/stat, through platform).
class TSystemLoad : public TMachineLoad
{
public:
    bool Busy() override { return !platform::ProcessorFree(Look); }
    // Returns true as soon as one check finds a processor free. The end is tested only between
    // checks, so the wait can pass longest by up to one check.
    bool WaitIdle(std::chrono::milliseconds longest) override
    {
        const auto end = std::chrono::steady_clock::now() + longest;
        while (!platform::ProcessorFree(Look)) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
        }
        return true;
    }

private:
    static constexpr std::chrono::milliseconds Look{500};
};

TMachineLoad& LoadOf(const TDecoderSettings& settings)
{
    static TSystemLoad system;
    // A Load in the settings replaces the system's own measure.
    return settings.Load ? *settings.Load : system;
}

// The machine was busy while the child ran: it waited for a processor a fifth of its time or more,
// or the machine says so now.
bool RanBusy(const platform::TChildEnd& end, const TDecoderSettings& settings)
{
    // For example, Wall 10 s with Queued 2 s gives 10 >= 10, so the run counts as busy.
    return end.Queued * 5 >= end.Wall || LoadOf(settings).Busy();
}

// Why a child that gave no complete answer ended.
void EndReason(const platform::TChildEnd& end, const TDecoderSettings& settings, bool othersRan,
               TDecodeFailure& failure)
{
    // NotTheFile starts true. Only a plain nonzero exit other than 127, or a crash by a signal
    // other than SIGXFSZ and SIGKILL, puts the blame back on the data.
    failure.NotTheFile = true;
    if (end.TimedOut) {
        failure.MachineBusy = RanBusy(end, settings);
        failure.SharedLimit = failure.MachineBusy;
        // Wall's count is read as milliseconds, as the message says: 23456 gives 234 tenths, shown
        // as "23.4 s".
        const auto tenths = end.Wall.count() / 100;
        failure.Reason = "the decoder was stopped at its time limit of " + Seconds(settings.Deadline) +
                         " of its own work (" + std::to_string(tenths / 10) + "." +
                         std::to_string(tenths % 10) + " s in all)";
    } else if (end.Exited && end.Code == 127) {
        // 127 is the exit code usually left by a failed exec, so the program itself is taken to be
        // missing or unrunnable.
        failure.Reason = "the decoder program cannot be started";
    } else if (end.Exited) {
        failure.NotTheFile = false;
        failure.Reason = "the decoder ended without an answer (exit code " + std::to_string(end.Code) + ")";
    } else if (end.Code == SIGXFSZ) {
        // SIGXFSZ comes from the file-size limit set in start.FileSize.
        failure.Reason = "beyond the decoder's disk limit of " + std::to_string(settings.DiskMiB) + " MiB";
    } else if (end.Code == SIGKILL) {
        // Not ours: the system ran out of memory and chose it.
        failure.SharedLimit = othersRan;
        failure.Reason = "the decoder was killed by the system (out of memory)";
    } else {
        failure.NotTheFile = false;
        failure.Reason = std::string("the decoder crashed (") + strsignal(end.Code) + ")";
    }
}

} // namespace

bool WaitForIdleMachine(std::chrono::milliseconds longest)
{
    return LoadOf(DecoderSettings()).WaitIdle(longest);
}

void RemoveDecoderLeftovers()
{
    platform::RemoveLeftoverChildFolders();
}

void SetDecoderSettings(const TDecoderSettings& settings)
{
    TSlots& pool = Slots();
    std::unique_lock lock(pool.Lock);
    // This returns only when no decode holds a slot. A TDecodeAlone sets Free to 0 until it ends,
    // so this must not be called from a thread that holds one.
    pool.Changed.wait(lock, [&] { return pool.Free == pool.Total; });
    pool.Settings = settings;
    pool.Total = SlotCount(settings);
    pool.Free = pool.Total;
}

TDecoderSettings DecoderSettings()
{
    TSlots& pool = Slots();
    std::lock_guard lock(pool.Lock);
    return pool.Settings;
}

TDecodeAlone::TDecodeAlone()
{
    TSlots& pool = Slots();
    std::unique_lock lock(pool.Lock);
    Prepare(pool);
    // Nested TDecodeAlone objects on the same thread only count up; the outermost one has already
    // taken every slot.
    if (heldAlone++ > 0)
        return;
    // While AloneWaiting is above 0, DecodeInChild starts no new decodes, so running decodes drain
    // and the pool fills again.
    ++pool.AloneWaiting;
    pool.Changed.wait(lock, [&] { return pool.Free == pool.Total; });
    --pool.AloneWaiting;
    pool.Free = 0;
}

TDecodeAlone::~TDecodeAlone()
{
    TSlots& pool = Slots();
    {
        std::lock_guard lock(pool.Lock);
        // Only the outermost object gives the slots back. Notifying after the lock is released
        // wakes the waiters, who then re-check under the lock.
        if (--heldAlone > 0)
            return;
        pool.Free = pool.Total;
    }
    pool.Changed.notify_all();
}

int DecodesWaitingAlone()
{
    // Counts only the constructors still waiting: AloneWaiting drops again as soon as one gets the
    // pool.
    TSlots& pool = Slots();
    std::lock_guard lock(pool.Lock);
    return pool.AloneWaiting;
}

bool DecodeInChild(const TDecodeRequest& request, QImage& image, TDecodeFailure& failure)
{
    // Both outputs are cleared first, so every return path leaves them in a defined state.
    image = QImage();
    failure = TDecodeFailure();
    std::string& reason = failure.Reason;
    const char* coder = CoderOf(request.Format);
    if (!coder) {
        reason = "not a format of the decoder";
        return false;
    }
    TSlots& pool = Slots();
    TDecoderSettings settings = DecoderSettings();
    // Refused from the header alone: no child for a picture it could not hold.
    if (request.Width * request.Height > settings.MaxPixels) {
        failure.NotTheFile = true;
        // For example, the default MaxPixels of 128 << 20 reads "128 megapixels".
        reason = "larger than the decoder's limit of " +
                 (settings.MaxPixels >= MiB ? std::to_string(settings.MaxPixels / MiB) + " megapixels"
                                            : std::to_string(settings.MaxPixels) + " pixels");
        return false;
    }
    uint64_t startedBefore = 0;
    bool othersAtStart = false;
    {
        std::unique_lock lock(pool.Lock);
        Prepare(pool);
        // The settings are read again under the lock, so this decode uses the same settings as the
        // pool it was counted in.
        settings = pool.Settings;
        // A thread holding TDecodeAlone already has every slot; it neither waits nor takes one.
        if (heldAlone == 0) {
            // A decode waiting to run alone goes first.
            if (!pool.Changed.wait_for(lock, settings.SlotWait,
                                       [&] { return pool.Free > 0 && pool.AloneWaiting == 0; })) {
                failure.SharedLimit = failure.NotTheFile = true;
                reason = "all " + std::to_string(pool.Total) + " decoders stayed busy for " +
                         Seconds(settings.SlotWait);
                return false;
            }
            --pool.Free;
            // This is true when another slot is held. For example, with Total 4, Free going from 4
            // to 3 gives false, and from 3 to 2 gives true.
            othersAtStart = pool.Free < pool.Total - 1;
        }
        // Every decode counts here, alone or not; othersRan compares this number later to see
        // whether any decode started after this one.
        startedBefore = ++pool.Started;
    }
    // Returns the slot on every path out of this function from here on. A thread holding
    // TDecodeAlone took no slot, so it gives none back.
    struct TRelease
    {
        TSlots& Pool;
        ~TRelease()
        {
            if (heldAlone > 0)
                return;
            {
                std::lock_guard lock(Pool.Lock);
                ++Pool.Free;
            }
            Pool.Changed.notify_all();
        }
    } release{pool};
    const auto othersRan = [&] {
        std::lock_guard lock(pool.Lock);
        return othersAtStart || pool.Started != startedBefore;
    };

    platform::TChildStart start;
    start.Program =
        settings.Program.empty() ? platform::ProgramFolder() + "/quillon-decoder" : settings.Program;
    // The order is the command line the child expects: coder, page, targets clamped to 0..65535,
    // then the pixel, memory and disk limits.
    start.Arguments = {coder,
                       std::to_string(request.Page),
                       std::to_string(std::clamp(request.TargetWidth, 0, 65535)),
                       std::to_string(std::clamp(request.TargetHeight, 0, 65535)),
                       std::to_string(settings.MaxPixels),
                       std::to_string(settings.MemoryMiB),
                       std::to_string(settings.DiskMiB)};
    start.InputPath = request.Path;
#ifndef QUILLON_DECODER_SANITIZED
    // Sanitizer builds set no address-space limit.
    start.AddressSpace = settings.AddressSpaceMiB * MiB;
#endif
    // The pixel cache on disk is one file; room for it and nothing much more.
    start.FileSize = (settings.DiskMiB + 64) * MiB;
    start.TemporaryVariables = {"MAGICK_TEMPORARY_PATH"};
    start.Deadline = settings.Deadline;
    int error = 0;
    std::string why;
    auto child = platform::TChildProcess::Start(start, why, &error);
    if (!child) {
        // Out of processes, memory or file descriptors are limits shared with other work, so a
        // retry alone may succeed.
        failure.SharedLimit = error == EAGAIN || error == ENOMEM || error == EMFILE || error == ENFILE;
        failure.NotTheFile = true;
        reason = "the decoder cannot be started: " + why;
        return false;
    }

    // A read that came up short is explained by how the child ended. Only when the child exited
    // with code 0 is the answer itself called invalid.
    const auto failed = [&](const std::string& read) {
        const platform::TChildEnd end = child->Finish();
        if (end.TimedOut || !end.Exited || end.Code != 0)
            EndReason(end, settings, othersRan(), failure);
        else
            reason = "the decoder's answer is not valid (" + read + ")";
        image = QImage();
        return false;
    };
    TDecoderFrameHeader header;
    if (!child->Read(&header, sizeof header, why))
        return failed(why);
    const auto pixels = TDecoderPixels(header.Pixels);
    const uint32_t bytes = DecoderBytesPerPixel(pixels);
    // The magic and the reason length are checked before either is used; MaxDecoderReason caps the
    // text allocated below.
    if (header.Magic != DecoderFrameMagic || header.ReasonLength > MaxDecoderReason)
        return failed("its header");
    if (header.Refusal != uint32_t(TDecoderRefusal::None)) {
        std::string text(header.ReasonLength, '\0');
        if (!child->Read(text.data(), text.size(), why))
            return failed(why);
        child->Finish();
        const auto refusal = TDecoderRefusal(header.Refusal);
        // Damaged and Unsupported leave NotTheFile false: the data is blamed.
        failure.NotTheFile = refusal == TDecoderRefusal::Memory || refusal == TDecoderRefusal::Fatal ||
                             refusal == TDecoderRefusal::Limit;
        if (refusal == TDecoderRefusal::Memory) {
            // The child says where memory ran out; the limit it ran into is its address space.
            failure.SharedLimit = othersRan();
            reason = "beyond the decoder's memory limit of " + std::to_string(settings.AddressSpaceMiB) +
                     " MiB (" + text + ")";
        } else if (refusal == TDecoderRefusal::Fatal) {
            reason = "ImageMagick gave up (a limit of its policy): " + text;
        } else {
            reason = text.empty() ? "the picture cannot be decoded" : text;
        }
        return false;
    }
    // Every value of the header is checked before the image is allocated; bytes is 0 for any pixel
    // code the client does not know.
    if (bytes == 0 || header.Width == 0 || header.Height == 0 || header.Width > MaxSide ||
        header.Height > MaxSide || uint64_t(header.Width) * header.Height > settings.MaxPixels)
        return failed("its picture's size or layout");
    image = QImage(int(header.Width), int(header.Height), QtFormatOf(pixels));
    if (image.isNull()) {
        child.reset();
        failure.SharedLimit = othersRan();
        failure.NotTheFile = true;
        reason = "no memory for a picture of " + std::to_string(header.Width) + " x " +
                 std::to_string(header.Height);
        return false;
    }
    // The child's rows are packed, but scan lines may be padded; for example, Rgb at width 5 is 15
    // bytes to a row in a 16-byte line, so each row is read on its own.
    const size_t row = size_t(header.Width) * bytes;
    for (int y = 0; y < image.height(); ++y) {
        if (!child->Read(image.scanLine(y), row, why))
            return failed(why);
    }
    // The answer is complete: how the child ends afterwards (a leak report under the sanitizers)
    // changes nothing.
    child->Finish();
    return true;
}
