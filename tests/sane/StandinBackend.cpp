// A SANE backend of the tests' own, "standin", loaded by SANE's dll backend beside its test backend.
// Its device "standin:0" fails and stalls on request, the way broken drivers do, without any reader
// thread: every failure is deterministic. Options:
//   mode          Gray or Color (8 bits a sample)
//   resolution    dots per inch; the image is one inch square
//   read-status   the status every sane_read returns instead of data ("SANE_STATUS_GOOD" sends data)
//   read-delay    milliseconds each sane_read but the first waits before its data (a cancel ends the
//                 wait at once); the first block comes at once, so a test knows the scan is under way
//   hang          "none"; "read": sane_read never returns after the first block; "cancel": sane_cancel
//                 never returns (after it has ended a running read, as a driver that then waits for its
//                 own reader for ever)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <string>
#include <thread>

namespace {

enum TOptionIndex : SANE_Int
{
    OptCount,
    OptMode,
    OptResolution,
    OptReadStatus,
    OptReadDelay,
    OptHang,
    OptionCount,
};

constexpr SANE_Int StringSize = 32;

SANE_String_Const Modes[] = {SANE_VALUE_SCAN_MODE_GRAY, SANE_VALUE_SCAN_MODE_COLOR, nullptr};
SANE_String_Const Statuses[] = {"SANE_STATUS_GOOD",    "SANE_STATUS_JAMMED",    "SANE_STATUS_IO_ERROR",
                                "SANE_STATUS_NO_DOCS", "SANE_STATUS_CANCELLED", nullptr};
constexpr SANE_Status StatusValues[] = {SANE_STATUS_GOOD, SANE_STATUS_JAMMED, SANE_STATUS_IO_ERROR,
                                        SANE_STATUS_NO_DOCS, SANE_STATUS_CANCELLED};
SANE_String_Const Hangs[] = {"none", "read", "cancel", nullptr};
const SANE_Range ResolutionRange = {10, 600, 1};
const SANE_Range DelayRange = {0, 60000, 1};

SANE_Option_Descriptor Descriptors[OptionCount];

void Describe()
{
    const auto describe = [](TOptionIndex i, SANE_String_Const name, SANE_Value_Type type, SANE_Unit unit,
                             SANE_Int size) {
        SANE_Option_Descriptor& d = Descriptors[i];
        d.name = name;
        d.title = name;
        d.desc = name;
        d.type = type;
        d.unit = unit;
        d.size = size;
        d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
        d.constraint_type = SANE_CONSTRAINT_NONE;
    };
    describe(OptCount, "", SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word));
    Descriptors[OptCount].cap = SANE_CAP_SOFT_DETECT;
    describe(OptMode, SANE_NAME_SCAN_MODE, SANE_TYPE_STRING, SANE_UNIT_NONE, StringSize);
    Descriptors[OptMode].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    Descriptors[OptMode].constraint.string_list = Modes;
    describe(OptResolution, SANE_NAME_SCAN_RESOLUTION, SANE_TYPE_INT, SANE_UNIT_DPI, sizeof(SANE_Word));
    Descriptors[OptResolution].constraint_type = SANE_CONSTRAINT_RANGE;
    Descriptors[OptResolution].constraint.range = &ResolutionRange;
    describe(OptReadStatus, "read-status", SANE_TYPE_STRING, SANE_UNIT_NONE, StringSize);
    Descriptors[OptReadStatus].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    Descriptors[OptReadStatus].constraint.string_list = Statuses;
    describe(OptReadDelay, "read-delay", SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word));
    Descriptors[OptReadDelay].constraint_type = SANE_CONSTRAINT_RANGE;
    Descriptors[OptReadDelay].constraint.range = &DelayRange;
    describe(OptHang, "hang", SANE_TYPE_STRING, SANE_UNIT_NONE, StringSize);
    Descriptors[OptHang].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    Descriptors[OptHang].constraint.string_list = Hangs;
}

struct TDevice
{
    std::string Mode = SANE_VALUE_SCAN_MODE_GRAY;
    SANE_Int Resolution = 50;
    std::string ReadStatus = "SANE_STATUS_GOOD";
    SANE_Int ReadDelay = 0;
    std::string Hang = "none";

    bool Open = false;
    bool Scanning = false;
    size_t Sent = 0;

    // sane_cancel comes from another thread while sane_read waits.
    std::mutex Lock;
    std::condition_variable Wake;
    bool Cancelled = false;

    SANE_Parameters Parameters() const
    {
        SANE_Parameters p{};
        const bool colour = Mode == SANE_VALUE_SCAN_MODE_COLOR;
        p.format = colour ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
        p.last_frame = SANE_TRUE;
        p.depth = 8;
        p.pixels_per_line = Resolution;
        p.lines = Resolution;
        p.bytes_per_line = Resolution * (colour ? 3 : 1);
        return p;
    }
};

// Never destroyed: a call that hangs may still be inside when the process ends.
TDevice& Device()
{
    static TDevice* device = new TDevice;
    return *device;
}

// SANE's dll backend puts "standin:" before the name.
const SANE_Device DeviceInfo = {"0", "Quillon", "stand-in", "virtual device"};
const SANE_Device* DeviceList[] = {&DeviceInfo, nullptr};

[[noreturn]] void HangForEver()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

SANE_Status StatusOf(const std::string& name)
{
    for (size_t i = 0; Statuses[i]; ++i)
        if (name == Statuses[i])
            return StatusValues[i];
    return SANE_STATUS_GOOD;
}

bool InList(SANE_String_Const const* list, const char* value)
{
    for (; *list; ++list)
        if (std::strcmp(*list, value) == 0)
            return true;
    return false;
}

} // namespace

extern "C" {

SANE_Status sane_standin_init(SANE_Int* version, SANE_Auth_Callback)
{
    Describe();
    if (version)
        *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, 0);
    return SANE_STATUS_GOOD;
}

void sane_standin_exit() {}

SANE_Status sane_standin_get_devices(const SANE_Device*** list, SANE_Bool)
{
    *list = DeviceList;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_standin_open(SANE_String_Const name, SANE_Handle* handle)
{
    if (name[0] != '\0' && std::strcmp(name, DeviceInfo.name) != 0 && std::strcmp(name, "0") != 0)
        return SANE_STATUS_INVAL;
    Device().Open = true;
    *handle = &Device();
    return SANE_STATUS_GOOD;
}

void sane_standin_close(SANE_Handle)
{
    Device().Open = false;
}

const SANE_Option_Descriptor* sane_standin_get_option_descriptor(SANE_Handle, SANE_Int option)
{
    return option >= 0 && option < OptionCount ? &Descriptors[option] : nullptr;
}

SANE_Status sane_standin_control_option(SANE_Handle, SANE_Int option, SANE_Action action, void* value,
                                        SANE_Int* info)
{
    TDevice& d = Device();
    if (info)
        *info = 0;
    if (option < 0 || option >= OptionCount || !value)
        return SANE_STATUS_INVAL;
    std::string* text = option == OptMode         ? &d.Mode
                        : option == OptReadStatus ? &d.ReadStatus
                        : option == OptHang       ? &d.Hang
                                                  : nullptr;
    SANE_Int* number = option == OptCount        ? nullptr
                       : option == OptResolution ? &d.Resolution
                       : option == OptReadDelay  ? &d.ReadDelay
                                                 : nullptr;
    if (action == SANE_ACTION_GET_VALUE) {
        if (option == OptCount)
            *static_cast<SANE_Word*>(value) = OptionCount;
        else if (text)
            std::snprintf(static_cast<char*>(value), StringSize, "%s", text->c_str());
        else
            *static_cast<SANE_Word*>(value) = *number;
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE || option == OptCount || d.Scanning)
        return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor& desc = Descriptors[option];
    if (text) {
        const char* v = static_cast<const char*>(value);
        if (!InList(desc.constraint.string_list, v))
            return SANE_STATUS_INVAL;
        *text = v;
    } else {
        const SANE_Range& r = *desc.constraint.range;
        *number = std::clamp(*static_cast<SANE_Word*>(value), r.min, r.max);
    }
    return SANE_STATUS_GOOD;
}

SANE_Status sane_standin_get_parameters(SANE_Handle, SANE_Parameters* params)
{
    *params = Device().Parameters();
    return SANE_STATUS_GOOD;
}

SANE_Status sane_standin_start(SANE_Handle)
{
    TDevice& d = Device();
    const std::lock_guard lock(d.Lock);
    d.Scanning = true;
    d.Cancelled = false;
    d.Sent = 0;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_standin_read(SANE_Handle, SANE_Byte* data, SANE_Int max, SANE_Int* length)
{
    TDevice& d = Device();
    *length = 0;
    if (d.Hang == "read" && d.Sent > 0)
        HangForEver();
    std::unique_lock lock(d.Lock);
    if (d.ReadDelay > 0 && d.Sent > 0)
        d.Wake.wait_for(lock, std::chrono::milliseconds(d.ReadDelay), [&d] { return d.Cancelled; });
    if (d.Cancelled)
        return SANE_STATUS_CANCELLED;
    if (!d.Scanning)
        return SANE_STATUS_INVAL;
    if (const SANE_Status status = StatusOf(d.ReadStatus); status != SANE_STATUS_GOOD)
        return status;
    const SANE_Parameters p = d.Parameters();
    const size_t total = size_t(p.bytes_per_line) * size_t(p.lines);
    if (d.Sent >= total)
        return SANE_STATUS_EOF;
    const size_t n = std::min(total - d.Sent, size_t(std::max(max, 0)));
    // A gradient across each line: every byte says where it lies.
    for (size_t i = 0; i < n; ++i)
        data[i] = SANE_Byte((d.Sent + i) % size_t(p.bytes_per_line));
    d.Sent += n;
    *length = SANE_Int(n);
    return SANE_STATUS_GOOD;
}

void sane_standin_cancel(SANE_Handle)
{
    TDevice& d = Device();
    {
        const std::lock_guard lock(d.Lock);
        d.Cancelled = d.Scanning;
        d.Scanning = false;
    }
    d.Wake.notify_all();
    if (d.Hang == "cancel")
        HangForEver();
}

SANE_Status sane_standin_set_io_mode(SANE_Handle, SANE_Bool non_blocking)
{
    return non_blocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

SANE_Status sane_standin_get_select_fd(SANE_Handle, SANE_Int*)
{
    return SANE_STATUS_UNSUPPORTED;
}

} // extern "C"
