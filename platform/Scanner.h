// Scanner access over SANE: the devices, one open device with the settings the scanner dialog
// offers (resolution, pixel type, acquire frame in inches) and the acquisition of one image.
//
// SANE is not thread-safe: every call into it is serialised by one lock. Listing the devices and
// acquiring can take seconds, so they belong on a worker thread (ScannerJobs.h); the settings are
// quick and are called from the window thread, which waits a few seconds for the lock at most and
// then fails with "the scanner did not answer". Cancel never waits.
//
// A broken driver may never return from a call. Its worker is then left behind (Abandon): the device
// is never closed, and SANE is not entered again until the program restarts; every call fails with
// the reason at once, and the program still closes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct TScannerDevice
{
    std::string Name; // what Open takes, "test:0"
    std::string Vendor;
    std::string Model;
    std::string Type;
};

// The devices SANE finds. Blocking: network backends may take seconds. False, with the reason,
// when SANE cannot be started.
bool ListScanners(std::vector<TScannerDevice>& devices, std::string* error = nullptr);

// The pixel types of the dialog, by the TWAIN numbering it shows them in.
enum TScanPixelType : int
{
    PixelBlackWhite = 0,
    PixelGray = 1,
    PixelRgb = 2,
};

// The pixel type of a SANE scan mode; none for a mode without one (halftone and the like).
std::optional<int> PixelTypeOfMode(const std::string& mode);

// What an option allows. A range with a quant of 0 allows every value between its ends.
struct TScanConstraint
{
    enum class TKind
    {
        None,
        Range,
        WordList,
        StringList,
    } Kind = TKind::None;
    double Min = 0, Max = 0, Quant = 0;
    std::vector<double> Words;
    std::vector<std::string> Strings;

    // The allowed number nearest to value.
    double Nearest(double value) const;
};

// The acquire frame, in inches from the top-left corner of the scan area.
struct TScanFrame
{
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// An acquired image: rows of BytesPerLine bytes. Depth 1 is gray only, eight pixels a byte with the
// first in the high bit and 1 meaning black (as SANE delivers line art); depth 8 and 16 have
// Channels samples per pixel (1 gray, 3 red-green-blue), 16-bit samples in the machine's order.
struct TScanImage
{
    int Width = 0;
    int Height = 0;
    int Depth = 8;
    int Channels = 1;
    int BytesPerLine = 0;
    double XResolution = 0; // dots per inch
    double YResolution = 0;
    std::vector<uint8_t> Pixels;
};

class TScanner
{
public:
    TScanner();
    ~TScanner();
    TScanner(const TScanner&) = delete;
    TScanner& operator=(const TScanner&) = delete;

    // Opens the device, closing one opened before.
    bool Open(const std::string& name, std::string* error = nullptr);
    // Closes the device; one still held by a call that does not return is abandoned instead.
    void Close();
    bool IsOpen() const { return device_ != nullptr; }
    // Leaves the device to an acquisition that did not end: it is never used or closed again, and
    // SANE is not entered again in this process.
    void Abandon();

    // Current horizontal and vertical resolution in dots per inch (0 when the device has none).
    double XResolution() const;
    double YResolution() const;
    // Sets both, each moved to the nearest value the device allows; a device with one resolution
    // takes x.
    bool SetResolution(double x, double y, std::string* error = nullptr);

    // A resolution the device does not allow itself (SANE's test backend starts at 0.0008 dpi, a
    // scan of one pixel) is set to the allowed value nearest to dpi; an allowed one is kept.
    bool SettleResolution(double dpi, std::string* error = nullptr);

    // The pixel types of the device's modes in the device's order, and the current one (none when
    // the current mode has no pixel type).
    std::vector<int> PixelTypes() const;
    std::optional<int> PixelType() const;
    bool SetPixelType(int type, std::string* error = nullptr);

    // The scan area in inches; none when the device has no area options.
    std::optional<TScanFrame> Frame() const;
    // Sets the area (moved into what the device allows); none selects the whole area.
    bool SetFrame(const std::optional<TScanFrame>& frame, std::string* error = nullptr);

    // Any option by its SANE name, for what the dialog does not show (depth, a backend's own
    // options). Values are given as text: numbers, "yes"/"no", or a string of the option's list.
    std::optional<TScanConstraint> Constraint(const std::string& name) const;
    std::optional<std::string> Value(const std::string& name) const;
    bool SetValue(const std::string& name, const std::string& value, std::string* error = nullptr);

    // Acquires one image: every frame up to the last, joined. Blocking; progress gets the bytes
    // read and the bytes expected (-1 when the device does not know its line count). False with
    // the reason on failure; cancelled says whether Cancel ended it.
    using TProgress = std::function<void(int64_t, int64_t)>;
    bool Acquire(TScanImage& image, const TProgress& progress, std::string* error = nullptr,
                 bool* cancelled = nullptr);
    // Acquire bound to the device open now, for a worker: it uses nothing of this object, which may
    // go while a driver holds the call.
    using TAcquisition = std::function<bool(TScanImage&, const TProgress&, std::string*, bool*)>;
    TAcquisition Acquisition() const;
    // Ends the running Acquire (which then returns false and cancelled), or the next one when it
    // comes before that has begun; ClearCancel drops a cancel that came too late for any. Called on
    // the thread that opens and closes the device while Acquire runs on another; returns at once.
    void Cancel();
    void ClearCancel();

private:
    struct TDevice;
    struct TFrameData;
    static bool AcquireOn(const std::shared_ptr<TDevice>& device, TScanImage& image,
                          const TProgress& progress, std::string* error, bool* cancelled);
    static bool ReadFrame(TDevice& device, TFrameData& frame, int64_t& done, int64_t expected,
                          const TProgress& progress, std::string& why);
    void* Handle() const;

    std::shared_ptr<TDevice> device_;
};

} // namespace platform
