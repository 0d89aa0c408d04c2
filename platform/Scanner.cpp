/*
 * Wraps the SANE scanner library: it lists devices, opens one, reads and sets its options
 * (resolution, scan mode, scan area, any named option) and acquires an image. Every SANE call
 * except sane_cancel runs under one process-wide lock taken through TSaneEntry. Calls that wait
 * boundedly give up after AnswerLimit, while acquisitions and listings wait without limit. The
 * open device is a shared TDevice, so an acquisition closure and detached cancel threads keep its
 * handle alive after the TScanner lets go. When Close cannot get the lock, or cannot wait out
 * pending cancels, it marks SANE abandoned, and no entry is granted again in this process.
 */
#include "platform/Scanner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <string_view>
#include <thread>

namespace platform {

namespace {

constexpr double MmPerInch = 25.4;
// A larger image than this is refused rather than grown without end (a hand scanner that never
// stops, a backend that ignores its own line count).
constexpr size_t MaxImageBytes = size_t(1) << 31;
// Bytes asked of sane_read per call (64 KiB); one buffer of this size is reused for every read of
// a frame.
constexpr size_t ReadChunk = size_t(64) << 10;

// What a window-thread call waits for SANE at most: a driver that hangs must not freeze the window.
constexpr auto AnswerLimit = std::chrono::seconds(2);
// The reason a bounded TSaneEntry gives when the lock stays busy for the whole AnswerLimit.
constexpr const char* NoAnswer = "the scanner did not answer";
// The reason every TSaneEntry gives once Abandoned is set, whatever its wait.
constexpr const char* LeftBehind = "a scanner call did not return; restart Quillon to scan again";

// SANE promises nothing about threads: every call goes through one lock, except sane_cancel, which
// the standard allows at any time. Never destroyed: a call left behind may hold it when the process
// ends.
struct TSane
{
    // Recursive, so a thread already inside may take it again without deadlock; timed, for the
    // bounded wait.
    std::recursive_timed_mutex Lock;
    // A call that did not return was left behind: SANE is not entered again in this process.
    std::atomic<bool> Abandoned{false};
    // Whether sane_init succeeded and sane_exit has not run since; read and written only under
    // Lock.
    bool Started = false;
    // Devices open now; SANE is started anew only while there are none.
    int OpenDevices = 0;
};

// The shared SANE state, created on first use.
TSane& Sane()
{
    // Allocated once and never deleted, so no destructor can run while an abandoned call still
    // holds the lock; a function-local static makes the first initialisation thread-safe.
    static TSane* const sane = new TSane;
    return *sane;
}

// How long a TSaneEntry waits for the SANE lock.
enum class TWait
{
    Bounded,   // the window thread
    Unbounded, // a worker, which its owner can leave behind
};

// SANE's lock for one call, or the reason it cannot be had.
class TSaneEntry
{
public:
    // Checks Abandoned before waiting, so after abandonment no caller blocks at all.
    explicit TSaneEntry(TWait wait)
    {
        if (Sane().Abandoned) {
            why_ = LeftBehind;
            return;
        }
        if (wait == TWait::Unbounded)
            Sane().Lock.lock();
        // An unbounded wait has already locked above; a bounded one tries for at most AnswerLimit
        // (two seconds).
        held_ = wait == TWait::Unbounded || Sane().Lock.try_lock_for(AnswerLimit);
        if (!held_)
            why_ = NoAnswer;
    }
    // Unlocks only what the constructor actually acquired.
    ~TSaneEntry()
    {
        if (held_)
            Sane().Lock.unlock();
    }
    // A copy would unlock the same lock twice.
    TSaneEntry(const TSaneEntry&) = delete;
    TSaneEntry& operator=(const TSaneEntry&) = delete;

    // Callers test this before touching any handle, and pass Why() on when it is false.
    explicit operator bool() const { return held_; }
    const char* Why() const { return why_; }

private:
    bool held_ = false;
    const char* why_ = "";
};

// sane_init once per process, sane_exit when the process ends unless a call still runs in SANE;
// called under the lock.
bool StartSane(std::string& why)
{
    // A static whose destructor runs at process exit. It calls sane_exit only when no call was
    // abandoned and the lock is free at that moment, since a thread still inside a driver may hold
    // it.
    struct TSaneLife
    {
        ~TSaneLife()
        {
            if (!Sane().Abandoned && Sane().Lock.try_lock()) {
                sane_exit();
                Sane().Lock.unlock();
            }
        }
    };
    // Already started: RestartSane clears Started when it wants a fresh sane_init.
    if (Sane().Started)
        return true;
    SANE_Int version = 0;
    // No authorization callback is given; the version returned is not used.
    const SANE_Status status = sane_init(&version, nullptr);
    if (status != SANE_STATUS_GOOD) {
        why = std::string("cannot start SANE: ") + sane_strstatus(status);
        return false;
    }
    Sane().Started = true;
    // Constructed on the first successful start only, so a process that never started SANE never
    // calls sane_exit.
    static TSaneLife life;
    return true;
}

// SANE reads its configuration and asks its backends for their devices only when it starts: a
// scanner switched on or a backend installed since then is found after a new start. Called under
// the lock.
bool RestartSane(std::string& why)
{
    // Exits only while no device is open, since open handles belong to the running instance; with
    // devices open, the old instance and its device list are kept.
    if (Sane().Started && Sane().OpenDevices == 0) {
        sane_exit();
        Sane().Started = false;
    }
    return StartSane(why);
}

// Sets error when given and returns false, so callers can return it directly.
bool Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

// The scan modes of each pixel type: SANE's standard name first, then the names other backends give
// theirs, compared without regard to case. A device offering several modes of one type is set to the
// one listed first here, so that a plain 8-bit mode wins over a 16-bit one.
const struct
{
    const char* Mode;
    int Type;
} ModePixelTypes[] = {
    {SANE_VALUE_SCAN_MODE_LINEART, PixelBlackWhite},
    {"Binary", PixelBlackWhite},
    {"Black & White", PixelBlackWhite},
    {SANE_VALUE_SCAN_MODE_GRAY, PixelGray},
    {"Grayscale", PixelGray},
    {"True Gray", PixelGray},
    {"16bit Gray", PixelGray},
    {SANE_VALUE_SCAN_MODE_COLOR, PixelRgb},
    {"24bit Color", PixelRgb},
    {"16bit Color", PixelRgb},
};

// The row of ModePixelTypes naming mode; none for a mode without a pixel type (halftone and the like).
std::optional<size_t> ModeRow(std::string_view mode)
{
    // Equality without regard to ASCII case; tolower gets unsigned chars so negative chars stay
    // valid. For example, "GRAYSCALE" matches the row "Grayscale".
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    // The first matching row wins; the row index also serves as the preference rank used by
    // SetPixelType.
    for (size_t i = 0; i < std::size(ModePixelTypes); ++i)
        if (same(mode, ModePixelTypes[i].Mode))
            return i;
    return std::nullopt;
}

// The area options, in the order they are set: the top-left corner first, so that a device that
// keeps the corners apart never sees a bottom-right above the old top-left.
constexpr std::array<const char*, 4> AreaOptions = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y,
                                                    SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};

// An option's index and descriptor as SANE returns them, used only within the call that looked it
// up.
struct TOption
{
    SANE_Int Index = 0;
    const SANE_Option_Descriptor* Desc = nullptr;

    bool Active() const { return SANE_OPTION_IS_ACTIVE(Desc->cap); }
    // Settable means both active and settable by software.
    bool Settable() const { return Active() && SANE_OPTION_IS_SETTABLE(Desc->cap); }
    bool Numeric() const
    {
        return Desc->type == SANE_TYPE_INT || Desc->type == SANE_TYPE_FIXED || Desc->type == SANE_TYPE_BOOL;
    }
    // FIXED words are SANE fixed-point values and are converted with SANE_UNFIX; INT and BOOL
    // words are taken as they are.
    double FromWord(SANE_Word w) const { return Desc->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w); }
    SANE_Word ToWord(double v) const
    {
        // Integers are rounded to the nearest, e.g. 299.6 becomes 300.
        return Desc->type == SANE_TYPE_FIXED ? SANE_FIX(v) : SANE_Word(std::lround(v));
    }
    // Elements in the option's value, at least one; a 16-byte option of 4-byte words has 4.
    size_t Words() const { return std::max<size_t>(1, size_t(Desc->size) / sizeof(SANE_Word)); }
};

// Options are looked up by name every time: a device may rebuild its list after any change.
std::optional<TOption> FindOption(SANE_Handle h, std::string_view name)
{
    SANE_Int count = 0;
    // A null handle gives no option, so getters given a null handle (no device, or the lock not
    // held) return nothing.
    if (!h || sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    // Option 0 holds the option count; the real options are 1 to count-1.
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        // Exact name match; descriptors without a name are skipped.
        if (d && d->name && name == d->name)
            return TOption{i, d};
    }
    return std::nullopt;
}

std::optional<TOption> FindActive(SANE_Handle h, std::string_view name)
{
    auto option = FindOption(h, name);
    return option && option->Active() ? option : std::nullopt;
}

// Copies the option's constraint into TScanConstraint, in the option's own units. A missing range
// or list pointer leaves Kind at its default.
TScanConstraint ConstraintOf(const TOption& o)
{
    TScanConstraint c;
    const SANE_Option_Descriptor& d = *o.Desc;
    switch (d.constraint_type) {
    case SANE_CONSTRAINT_RANGE:
        if (d.constraint.range) {
            c.Kind = TScanConstraint::TKind::Range;
            c.Min = o.FromWord(d.constraint.range->min);
            c.Max = o.FromWord(d.constraint.range->max);
            c.Quant = o.FromWord(d.constraint.range->quant);
        }
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        if (d.constraint.word_list) {
            c.Kind = TScanConstraint::TKind::WordList;
            // Element 0 of a word list is its length; the values follow.
            for (SANE_Int i = 1; i <= d.constraint.word_list[0]; ++i)
                c.Words.push_back(o.FromWord(d.constraint.word_list[i]));
        }
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        if (d.constraint.string_list) {
            c.Kind = TScanConstraint::TKind::StringList;
            // A string list ends with a null pointer.
            for (const SANE_String_Const* s = d.constraint.string_list; *s; ++s)
                c.Strings.emplace_back(*s);
        }
        break;
    default:
        break;
    }
    return c;
}

std::optional<double> GetNumber(SANE_Handle h, std::string_view name)
{
    const auto o = FindActive(h, name);
    if (!o || !o->Numeric())
        return std::nullopt;
    // Sized for the whole array so the backend can fill every element; only the first is returned.
    std::vector<SANE_Word> value(o->Words());
    if (sane_control_option(h, o->Index, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    return o->FromWord(value[0]);
}

std::optional<std::string> GetString(SANE_Handle h, std::string_view name)
{
    const auto o = FindActive(h, name);
    if (!o || o->Desc->type != SANE_TYPE_STRING)
        return std::nullopt;
    // One byte beyond the option's size stays zero, so the string is terminated even when the
    // backend fills every byte.
    std::vector<char> value(size_t(std::max<SANE_Int>(o->Desc->size, 1)) + 1, '\0');
    if (sane_control_option(h, o->Index, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    return std::string(value.data());
}

bool SetOption(SANE_Handle h, const TOption& o, void* value, std::string* error)
{
    SANE_Int info = 0;
    // The info flags the backend returns are not acted on; later lookups reread the option list
    // anyway.
    const SANE_Status status = sane_control_option(h, o.Index, SANE_ACTION_SET_VALUE, value, &info);
    if (status != SANE_STATUS_GOOD)
        return Fail(error, std::string("cannot set ") + o.Desc->name + ": " + sane_strstatus(status));
    return true;
}

std::optional<TOption> SettableOption(SANE_Handle h, std::string_view name, std::string* error)
{
    auto o = FindOption(h, name);
    // An absent, inactive or read-only option gets the same message.
    if (!o || !o->Settable()) {
        Fail(error, "the scanner cannot set " + std::string(name));
        return std::nullopt;
    }
    return o;
}

// A number, moved to the nearest value the option allows; every element of an array option.
bool SetNumber(SANE_Handle h, std::string_view name, double value, std::string* error)
{
    const auto o = SettableOption(h, name, error);
    if (!o)
        return false;
    if (!o->Numeric())
        return Fail(error, std::string(name) + " is not a number");
    // The value is moved to an allowed one first: with a range of 50 to 600 and a quant of 25, 310
    // becomes 300. Every element of an array option gets it.
    std::vector<SANE_Word> words(o->Words(), o->ToWord(ConstraintOf(*o).Nearest(value)));
    return SetOption(h, *o, words.data(), error);
}

bool SetString(SANE_Handle h, std::string_view name, const std::string& value, std::string* error)
{
    const auto o = SettableOption(h, name, error);
    if (!o)
        return false;
    if (o->Desc->type != SANE_TYPE_STRING)
        return Fail(error, std::string(name) + " is not a text");
    const TScanConstraint c = ConstraintOf(*o);
    // The list check is exact and case-sensitive, unlike ModeRow.
    if (c.Kind == TScanConstraint::TKind::StringList &&
        std::find(c.Strings.begin(), c.Strings.end(), value) == c.Strings.end())
        return Fail(error, "the scanner does not offer " + std::string(name) + " " + value);
    // Zero-filled and at least the option's size, so the text is followed by zeros.
    std::vector<char> buffer(std::max(size_t(o->Desc->size), value.size() + 1), '\0');
    std::memcpy(buffer.data(), value.data(), value.size());
    return SetOption(h, *o, buffer.data(), error);
}

// The names of the horizontal and vertical resolution options: separate ones when the device has
// both, else the one for both.
std::pair<const char*, const char*> ResolutionOptions(SANE_Handle h)
{
    // Separate options are used only when both are active; otherwise the combined name is used,
    // and lookups of it fail when it is absent too.
    if (FindActive(h, SANE_NAME_SCAN_X_RESOLUTION) && FindActive(h, SANE_NAME_SCAN_Y_RESOLUTION))
        return {SANE_NAME_SCAN_X_RESOLUTION, SANE_NAME_SCAN_Y_RESOLUTION};
    return {SANE_NAME_SCAN_RESOLUTION, SANE_NAME_SCAN_RESOLUTION};
}

// Inches per unit of an area option: millimetres, or pixels at the resolution of that direction.
std::optional<double> InchesPerUnit(SANE_Handle h, const TOption& o, bool vertical)
{
    // Millimetres give 1/25.4 inch per unit. Pixels give 1/dpi, so at 300 dpi a coordinate of 600
    // is 2 inches.
    if (o.Desc->unit == SANE_UNIT_MM)
        return 1 / MmPerInch;
    if (o.Desc->unit == SANE_UNIT_PIXEL) {
        const auto [x, y] = ResolutionOptions(h);
        const auto dpi = GetNumber(h, vertical ? y : x);
        if (dpi && *dpi > 0)
            return 1 / *dpi;
    }
    // Any other unit gives nothing, and AreaOf then reports no area.
    return std::nullopt;
}

struct TAreaOption
{
    TOption Option;
    double InchesPerUnit;
};

// All four corners must be active, numeric and in a convertible unit; otherwise there is no area
// at all.
std::optional<std::array<TAreaOption, 4>> AreaOf(SANE_Handle h)
{
    std::array<TAreaOption, 4> area;
    for (size_t i = 0; i < AreaOptions.size(); ++i) {
        const auto o = FindActive(h, AreaOptions[i]);
        // Odd indices are the Y corners, which use the vertical resolution.
        const auto scale = o && o->Numeric() ? InchesPerUnit(h, *o, i % 2 == 1) : std::nullopt;
        if (!scale)
            return std::nullopt;
        area[i] = {*o, *scale};
    }
    return area;
}

} // namespace

// Range: clamped with max(Min, Max) so an inverted range cannot break clamp, then snapped to Min
// plus a whole number of quants. With Min 0, Max 10, Quant 4 and value 10, rounding gives 12,
// which is past Max, so the result is 8.
double TScanConstraint::Nearest(double value) const
{
    switch (Kind) {
    case TKind::Range: {
        double v = std::clamp(value, Min, std::max(Min, Max));
        if (Quant > 0) {
            v = Min + std::round((v - Min) / Quant) * Quant;
            if (v > Max)
                v -= Quant;
        }
        return v;
    }
    case TKind::WordList: {
        if (Words.empty())
            return value;
        // The closest word; on a tie min_element keeps the earlier one. An empty list returns the
        // value unchanged.
        return *std::min_element(Words.begin(), Words.end(), [value](double a, double b) {
            return std::abs(a - value) < std::abs(b - value);
        });
    }
    // String lists and options without a constraint pass the value through.
    default:
        return value;
    }
}

std::optional<int> PixelTypeOfMode(const std::string& mode)
{
    const auto row = ModeRow(mode);
    return row ? std::optional(ModePixelTypes[*row].Type) : std::nullopt;
}

bool ListScanners(std::vector<TScannerDevice>& devices, std::string* error)
{
    // Cleared first, so a failure leaves an empty list.
    devices.clear();
    const TSaneEntry entry(TWait::Unbounded);
    if (!entry)
        return Fail(error, entry.Why());
    std::string why;
    // Restarts SANE so that devices connected or backends installed since the last start are
    // found.
    if (!RestartSane(why))
        return Fail(error, why);
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for network devices as well as local ones.
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD)
        return Fail(error, std::string("cannot list the scanners: ") + sane_strstatus(status));
    for (; list && *list; ++list) {
        const SANE_Device& d = **list;
        // A missing string in the device record becomes an empty string.
        const auto text = [](const char* s) { return std::string(s ? s : ""); };
        devices.push_back({text(d.name), text(d.vendor), text(d.model), text(d.type)});
    }
    return true;
}

// The open device. Shared with a running acquisition and the cancels sent to it, so that a call
// left behind in a driver never outlives what it uses.
struct TScanner::TDevice
{
    explicit TDevice(SANE_Handle handle) : Handle(handle) {}

    // Fixed for the life of the device; closed only by TScanner::Close.
    const SANE_Handle Handle;
    // True from the start of AcquireOn's frame loop until its closing sane_cancel; Cancel sends
    // sane_cancel only while this is set.
    std::atomic<bool> Acquiring{false};
    // Set by Cancel or by a cancelled status from SANE; AcquireOn checks it before each frame and
    // clears it at the end, and ClearCancel clears it too.
    std::atomic<bool> Cancelled{false};
    // sane_cancel calls running on threads of their own: the handle stays open until they return.
    std::mutex CancelLock;
    std::condition_variable CancelDone;
    // Detached sane_cancel threads still running, guarded by CancelLock.
    int CancelCalls = 0;

    // True once no cancel thread is running; false when limit passes first.
    bool WaitForCancels(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(CancelLock);
        return CancelDone.wait_for(lock, limit, [this] { return CancelCalls == 0; });
    }
};

TScanner::TScanner() = default;

TScanner::~TScanner()
{
    // Closing may abandon SANE when the device cannot be closed in time.
    Close();
}

void* TScanner::Handle() const
{
    // Null when no device is open; lookups treat a null handle as having no options.
    return device_ ? device_->Handle : nullptr;
}

bool TScanner::Open(const std::string& name, std::string* error)
{
    // Any device already open is closed first, so one TScanner holds at most one handle.
    Close();
    const TSaneEntry entry(TWait::Bounded);
    if (!entry)
        return Fail(error, entry.Why());
    std::string why;
    // Starts SANE only when it is not running; unlike ListScanners, opening does not rescan.
    if (!StartSane(why))
        return Fail(error, why);
    SANE_Handle h = nullptr;
    const SANE_Status status = sane_open(name.c_str(), &h);
    if (status != SANE_STATUS_GOOD)
        return Fail(error, "cannot open " + name + ": " + sane_strstatus(status));
    device_ = std::make_shared<TDevice>(h);
    // Counted under the lock, so RestartSane will not exit SANE while this handle is open.
    ++Sane().OpenDevices;
    return true;
}

void TScanner::Close()
{
    // device_ is emptied first, so the scanner counts as closed even when closing fails; an
    // acquisition closure or cancel thread keeps its own reference.
    const std::shared_ptr<TDevice> device = std::move(device_);
    if (!device)
        return;
    const TSaneEntry entry(TWait::Bounded);
    // sane_close runs only when the lock is held, so no acquisition is inside SANE, and when every
    // detached sane_cancel has returned within AnswerLimit. Otherwise the handle is neither closed
    // nor counted down.
    if (entry && device->WaitForCancels(AnswerLimit)) {
        sane_close(device->Handle);
        --Sane().OpenDevices;
    } else
        Abandon(); // the device stays with the call that holds it
}

// After this every TSaneEntry refuses, and the exit handler skips sane_exit.
void TScanner::Abandon()
{
    device_.reset();
    Sane().Abandoned = true;
}

double TScanner::XResolution() const
{
    const TSaneEntry entry(TWait::Bounded);
    const SANE_Handle h = entry ? Handle() : nullptr;
    // Without the lock the handle is null and the result is 0, as it is for a device without a
    // resolution option.
    return GetNumber(h, ResolutionOptions(h).first).value_or(0);
}

double TScanner::YResolution() const
{
    const TSaneEntry entry(TWait::Bounded);
    const SANE_Handle h = entry ? Handle() : nullptr;
    return GetNumber(h, ResolutionOptions(h).second).value_or(0);
}

// Each resolution option whose current value differs by more than 0.001 from the nearest allowed
// value is set to dpi, which is itself moved to the nearest allowed value. Settled values are left
// alone. A combined option is visited twice, and the second visit finds it settled.
bool TScanner::SettleResolution(double dpi, std::string* error)
{
    const TSaneEntry entry(TWait::Bounded);
    if (!entry)
        return Fail(error, entry.Why());
    const SANE_Handle h = Handle();
    const auto [xName, yName] = ResolutionOptions(h);
    for (const char* name : {xName, yName}) {
        const auto o = FindActive(h, name);
        // With no option, value is empty and ConstraintOf(*o) is never reached.
        const auto value = o ? GetNumber(h, name) : std::nullopt;
        if (value && std::abs(ConstraintOf(*o).Nearest(*value) - *value) > 1e-3 &&
            !SetNumber(h, name, dpi, error))
            return false;
    }
    return true;
}

bool TScanner::SetResolution(double x, double y, std::string* error)
{
    const TSaneEntry entry(TWait::Bounded);
    if (!entry)
        return Fail(error, entry.Why());
    const SANE_Handle h = Handle();
    const auto [xName, yName] = ResolutionOptions(h);
    // x is set first; y is set only when the names differ.
    if (!SetNumber(h, xName, x, error))
        return false;
    return xName == yName || SetNumber(h, yName, y, error);
}

// Distinct pixel types in the order of the device's mode list; modes missing from ModePixelTypes
// are ignored. Empty without the lock or a mode option.
std::vector<int> TScanner::PixelTypes() const
{
    const TSaneEntry entry(TWait::Bounded);
    if (!entry)
        return {};
    const SANE_Handle h = Handle();
    std::vector<int> types;
    const auto o = FindActive(h, SANE_NAME_SCAN_MODE);
    if (!o)
        return types;
    for (const std::string& mode : ConstraintOf(*o).Strings)
        if (const auto type = PixelTypeOfMode(mode);
            type && std::find(types.begin(), types.end(), *type) == types.end())
            types.push_back(*type);
    return types;
}

std::optional<int> TScanner::PixelType() const
{
    const TSaneEntry entry(TWait::Bounded);
    if (!entry)
        return std::nullopt;
    const SANE_Handle h = Handle();
    const auto mode = GetString(h, SANE_NAME_SCAN_MODE);
    return mode ? PixelTypeOfMode(*mode) : std::nullopt;
}

bool TScanner::SetPixelType(int type, std::string* error)
{
    const TSaneEntry entry(TWait::Bounded);
    if (!entry)
        return Fail(error, entry.Why());
    const SANE_Handle h = Handle();
    const auto o = FindActive(h, SANE_NAME_SCAN_MODE);
    const std::vector<std::string> modes = o ? ConstraintOf(*o).Strings : std::vector<std::string>();
    const std::string* chosen = nullptr;
    size_t chosenRow = 0;
    for (const std::string& mode : modes) {
        const auto row = ModeRow(mode);
        // Among offered modes of this type, the lowest table row wins. A device offering "16bit
        // Color" (row 9) and "Color" (row 7) is set to "Color".
        if (row && ModePixelTypes[*row].Type == type && (!chosen || *row < chosenRow)) {
            chosen = &mode;
            chosenRow = *row;
        }
    }
    // Sets the device's own spelling, as SetString checks the list exactly.
    if (chosen)
        return SetString(h, SANE_NAME_SCAN_MODE, *chosen, error);
    return Fail(error, "the scanner does not offer pixel type " + std::to_string(type));
}

// The four corners in inches, left, top, right, bottom; 215.9 mm reads as 8.5. Nothing is returned
// if any corner cannot be read.
std::optional<TScanFrame> TScanner::Frame() const
{
    const TSaneEntry entry(TWait::Bounded);
    if (!entry)
        return std::nullopt;
    const SANE_Handle h = Handle();
    const auto area = AreaOf(h);
    if (!area)
        return std::nullopt;
    double inches[4];
    for (size_t i = 0; i < area->size(); ++i) {
        const auto value = GetNumber(h, AreaOptions[i]);
        if (!value)
            return std::nullopt;
        inches[i] = *value * (*area)[i].InchesPerUnit;
    }
    return TScanFrame{inches[0], inches[1], inches[2], inches[3]};
}

bool TScanner::SetFrame(const std::optional<TScanFrame>& frame, std::string* error)
{
    const TSaneEntry entry(TWait::Bounded);
    if (!entry)
        return Fail(error, entry.Why());
    const SANE_Handle h = Handle();
    // Units per inch are taken for all four corners before any is set.
    const auto area = AreaOf(h);
    if (!area)
        return Fail(error, "the scanner has no scan area");
    for (size_t i = 0; i < area->size(); ++i) {
        const TAreaOption& a = (*area)[i];
        double value = 0;
        if (frame) {
            const double inches[4] = {frame->Left, frame->Top, frame->Right, frame->Bottom};
            // Inches become option units, e.g. 2 inches at 300 dpi in pixel units becomes 600.
            value = inches[i] / a.InchesPerUnit;
        } else {
            // The whole area: the corners at the ends of their ranges.
            const TScanConstraint c = ConstraintOf(a.Option);
            // A corner without a range is left as the device has it.
            if (c.Kind != TScanConstraint::TKind::Range)
                continue;
            value = i < 2 ? c.Min : c.Max;
        }
        if (!SetNumber(h, AreaOptions[i], value, error))
            return false;
    }
    return true;
}

std::optional<TScanConstraint> TScanner::Constraint(const std::string& name) const
{
    const TSaneEntry entry(TWait::Bounded);
    if (!entry)
        return std::nullopt;
    const SANE_Handle h = Handle();
    // Uses FindOption, so the constraint of an inactive option is reported too, unlike Value.
    const auto o = FindOption(h, name);
    return o ? std::optional(ConstraintOf(*o)) : std::nullopt;
}

std::optional<std::string> TScanner::Value(const std::string& name) const
{
    const TSaneEntry entry(TWait::Bounded);
    if (!entry)
        return std::nullopt;
    const SANE_Handle h = Handle();
    const auto o = FindActive(h, name);
    if (!o)
        return std::nullopt;
    if (o->Desc->type == SANE_TYPE_STRING)
        return GetString(h, name);
    const auto number = GetNumber(h, name);
    if (!number)
        return std::nullopt;
    // Booleans read as yes or no, the same words SetValue accepts.
    if (o->Desc->type == SANE_TYPE_BOOL)
        return std::string(*number ? "yes" : "no");
    // to_string gives six decimals; trailing zeros and a bare point are stripped, so 300.000000
    // becomes 300 and 12.500000 becomes 12.5.
    std::string text = std::to_string(*number);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return text;
}

bool TScanner::SetValue(const std::string& name, const std::string& value, std::string* error)
{
    const TSaneEntry entry(TWait::Bounded);
    if (!entry)
        return Fail(error, entry.Why());
    const SANE_Handle h = Handle();
    const auto o = FindOption(h, name);
    if (!o)
        return Fail(error, "the scanner has no option " + name);
    switch (o->Desc->type) {
    case SANE_TYPE_STRING:
        return SetString(h, name, value, error);
    case SANE_TYPE_BOOL:
        if (value != "yes" && value != "no")
            return Fail(error, name + " takes yes or no");
        return SetNumber(h, name, value == "yes" ? 1 : 0, error);
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // Rejects empty text, trailing characters, infinity and NaN.
        if (value.empty() || *end != '\0' || !std::isfinite(number))
            return Fail(error, name + " takes a number, not " + value);
        return SetNumber(h, name, number, error);
    }
    default:
        return Fail(error, "the scanner cannot set " + name);
    }
}

// One frame's parameters and the bytes read for it.
struct TScanner::TFrameData
{
    SANE_Parameters Params{};
    std::vector<uint8_t> Bytes;

    size_t Rows() const
    {
        // Only complete lines count: with 100 bytes per line and 1050 bytes, 10 rows, capped at
        // Params.lines when known (negative means unknown).
        const size_t complete = Params.bytes_per_line > 0 ? Bytes.size() / size_t(Params.bytes_per_line) : 0;
        return Params.lines >= 0 ? std::min(size_t(Params.lines), complete) : complete;
    }
};

namespace {

// The three frame formats of a three-pass colour scan.
bool SingleChannel(SANE_Frame format)
{
    return format == SANE_FRAME_RED || format == SANE_FRAME_GREEN || format == SANE_FRAME_BLUE;
}

// One frame of one pass (gray or interleaved colour), as delivered.
bool TakeSingleFrame(TScanImage& image, std::vector<uint8_t>&& bytes, const SANE_Parameters& p, size_t rows,
                     std::string& why)
{
    // Interleaved RGB has three samples per pixel and gray has one; 1-bit depth is accepted only
    // for one channel.
    const int channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    if (p.depth != 8 && p.depth != 16 && !(p.depth == 1 && channels == 1)) {
        why = "images of " + std::to_string(p.depth) + " bits per sample are not supported";
        return false;
    }
    // Bits per line rounded up to whole bytes: 1001 one-bit pixels need 126 bytes.
    const int64_t needed = (int64_t(p.pixels_per_line) * channels * p.depth + 7) / 8;
    if (p.bytes_per_line < needed) {
        why = "the scanner's line length does not fit its width";
        return false;
    }
    image.Width = p.pixels_per_line;
    image.Height = int(rows);
    image.Depth = p.depth;
    image.Channels = channels;
    image.BytesPerLine = p.bytes_per_line;
    // Drops the bytes of an incomplete last line.
    bytes.resize(rows * size_t(p.bytes_per_line));
    image.Pixels = std::move(bytes);
    return true;
}

} // namespace

// Appends sane_read's bytes until EOF ends this frame; the next frame needs a new sane_start. done
// carries over from frame to frame, so progress covers every pass; expected is -1 when unknown.
bool TScanner::ReadFrame(TDevice& device, TFrameData& frame, int64_t& done, int64_t expected,
                         const TProgress& progress, std::string& why)
{
    std::vector<uint8_t> chunk(ReadChunk);
    for (;;) {
        SANE_Int length = 0;
        const SANE_Status status = sane_read(device.Handle, chunk.data(), SANE_Int(chunk.size()), &length);
        if (status == SANE_STATUS_EOF)
            return true;
        if (status != SANE_STATUS_GOOD) {
            if (status == SANE_STATUS_CANCELLED)
                device.Cancelled = true;
            why = sane_strstatus(status);
            return false;
        }
        // Checked before appending, so a frame never grows past MaxImageBytes.
        if (frame.Bytes.size() + size_t(length) > MaxImageBytes) {
            why = "the image is too large";
            return false;
        }
        frame.Bytes.insert(frame.Bytes.end(), chunk.begin(), chunk.begin() + length);
        done += length;
        // Progress is reported only when bytes arrived.
        if (progress && length > 0)
            progress(done, expected);
    }
}

bool TScanner::Acquire(TScanImage& image, const TProgress& progress, std::string* error, bool* cancelled)
{
    return AcquireOn(device_, image, progress, error, cancelled);
}

TScanner::TAcquisition TScanner::Acquisition() const
{
    // The closure holds its own reference to the device, so it can scan after this TScanner closes
    // or is destroyed.
    return
        [device = device_](TScanImage& image, const TProgress& progress, std::string* error,
                           bool* cancelled) { return AcquireOn(device, image, progress, error, cancelled); };
}

bool TScanner::AcquireOn(const std::shared_ptr<TDevice>& device, TScanImage& image, const TProgress& progress,
                         std::string* error, bool* cancelled)
{
    // Reset first, so a failure leaves an empty image.
    image = TScanImage();
    if (cancelled)
        *cancelled = false;
    if (!device)
        return Fail(error, "no scanner is open");
    // Holds the SANE lock for the whole scan, so bounded calls meanwhile fail with NoAnswer.
    const TSaneEntry entry(TWait::Unbounded);
    if (!entry)
        return Fail(error, entry.Why());
    const SANE_Handle h = device->Handle;
    // The resolutions are read before the scan starts and reported with the image.
    image.XResolution = GetNumber(h, ResolutionOptions(h).first).value_or(0);
    image.YResolution = GetNumber(h, ResolutionOptions(h).second).value_or(0);

    device->Acquiring = true;
    std::vector<TFrameData> frames;
    std::string why;
    int64_t done = 0;
    bool ok = true;
    // A three-pass scanner sends red, green and blue as three frames of one image.
    while (ok) {
        // A cancel set before the scan, or between frames, stops before the next sane_start.
        if (device->Cancelled) {
            ok = false;
            break;
        }
        TFrameData frame;
        SANE_Status status = sane_start(h);
        if (status == SANE_STATUS_GOOD)
            status = sane_get_parameters(h, &frame.Params);
        if (status != SANE_STATUS_GOOD) {
            if (status == SANE_STATUS_CANCELLED)
                device->Cancelled = true;
            why = sane_strstatus(status);
            ok = false;
            break;
        }
        const SANE_Parameters& p = frame.Params;
        const int passes = SingleChannel(p.format) ? 3 : 1;
        // The expected total across all passes: 1000 lines of 2550 bytes in three passes is
        // 7,650,000 bytes.
        const int64_t expected = p.lines >= 0 ? int64_t(p.lines) * p.bytes_per_line * passes : -1;
        // A failed read still stores its frame; ok being false ends the loop.
        ok = ReadFrame(*device, frame, done, expected, progress, why);
        const bool last = frame.Params.last_frame;
        frames.push_back(std::move(frame));
        if (last)
            break;
        // A third frame that is not the last ends the scan as an error.
        if (frames.size() == 3) {
            why = "the scanner sent more frames than one image has";
            ok = false;
        }
    }
    // Ends the acquisition (also a failed or finished one) and frees the device for the next.
    sane_cancel(h);
    device->Acquiring = false;
    // A cancel that came as the last bytes arrived still means the user wants no image. The cancel
    // is used up here.
    const bool wasCancelled = device->Cancelled.exchange(false);
    ok = ok && !wasCancelled;
    if (cancelled)
        *cancelled = wasCancelled;
    if (!ok)
        return Fail(error, wasCancelled ? std::string("cancelled") : why);

    // A gray or interleaved frame is the image itself; single-channel frames are merged below.
    if (frames.size() == 1 && !SingleChannel(frames[0].Params.format)) {
        const size_t rows = frames[0].Rows();
        if (rows == 0)
            return Fail(error, "the scanner sent no image");
        if (!TakeSingleFrame(image, std::move(frames[0].Bytes), frames[0].Params, rows, why))
            return Fail(error, why);
        return true;
    }

    // Three single-channel frames, in any order, interleaved into one colour image.
    const TFrameData* channel[3] = {};
    for (const TFrameData& f : frames) {
        // Only red, green and blue index here; any other format is rejected on the next line.
        const int index = f.Params.format == SANE_FRAME_RED ? 0 : f.Params.format == SANE_FRAME_GREEN ? 1 : 2;
        if (!SingleChannel(f.Params.format) || channel[index])
            return Fail(error, "the scanner's frames do not make one colour image");
        channel[index] = &f;
    }
    if (!channel[0] || !channel[1] || !channel[2])
        return Fail(error, "the scanner's frames do not make one colour image");
    const SANE_Parameters& p = channel[0]->Params;
    for (const TFrameData* f : channel)
        if (f->Params.depth != p.depth || f->Params.pixels_per_line != p.pixels_per_line ||
            f->Params.bytes_per_line != p.bytes_per_line)
            return Fail(error, "the scanner's frames do not make one colour image");
    if (p.depth != 8 && p.depth != 16)
        return Fail(error, "images of " + std::to_string(p.depth) + " bits per sample are not supported");
    if (p.bytes_per_line < p.pixels_per_line * (p.depth / 8))
        return Fail(error, "the scanner's line length does not fit its width");
    // The image has as many rows as the shortest channel.
    const size_t rows = std::min({channel[0]->Rows(), channel[1]->Rows(), channel[2]->Rows()});
    if (rows == 0)
        return Fail(error, "the scanner sent no image");
    const size_t sample = size_t(p.depth / 8);
    image.Width = p.pixels_per_line;
    image.Height = int(rows);
    image.Depth = p.depth;
    image.Channels = 3;
    // Output lines are packed without padding: width × 3 × bytes per sample.
    image.BytesPerLine = int(size_t(p.pixels_per_line) * 3 * sample);
    image.Pixels.resize(rows * size_t(image.BytesPerLine));
    for (size_t y = 0; y < rows; ++y) {
        uint8_t* out = image.Pixels.data() + y * size_t(image.BytesPerLine);
        for (size_t c = 0; c < 3; ++c) {
            const uint8_t* in = channel[c]->Bytes.data() + y * size_t(p.bytes_per_line);
            for (size_t x = 0; x < size_t(p.pixels_per_line); ++x)
                std::memcpy(out + (x * 3 + c) * sample, in + x * sample, sample);
        }
    }
    return true;
}

// Sets the flag even when idle, so a cancel between scans makes the next acquisition fail as
// cancelled unless ClearCancel runs first.
void TScanner::Cancel()
{
    const std::shared_ptr<TDevice> device = device_;
    if (!device)
        return;
    device->Cancelled = true;
    // Outside an acquisition no sane_cancel is sent.
    if (!device->Acquiring)
        return;
    // A driver may never return from sane_cancel: the caller (the window) does not wait for it.
    {
        const std::lock_guard lock(device->CancelLock);
        // Counted before the thread starts, so Close's WaitForCancels cannot miss it.
        ++device->CancelCalls;
    }
    // The thread holds the device, so its handle stays valid even if the TScanner is closed
    // meanwhile.
    std::thread([device] {
        sane_cancel(device->Handle);
        {
            const std::lock_guard lock(device->CancelLock);
            --device->CancelCalls;
        }
        device->CancelDone.notify_all();
    }).detach();
}

// Drops a cancel left from before, typically ahead of a new scan.
void TScanner::ClearCancel()
{
    if (device_)
        device_->Cancelled = false;
}

} // namespace platform
