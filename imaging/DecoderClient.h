// The program's side of the decoder child (quillon-decoder, beside the program): PCX, DCX, Photoshop
// and DICOM pixels are decoded there, never in the program, with a memory limit, a deadline after
// which the child is killed, and a private temporary folder removed when it ends. At most one child
// per core runs at a time.
#pragma once

#include <QImage>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// Whether the machine is busy with other work, and a wait for it to be idle. The system's own by
// default; tests inject theirs.
class TMachineLoad
{
public:
    virtual ~TMachineLoad() = default;
    virtual bool Busy() = 0;
    // Until a processor is free, for longest at most; false when it never was.
    virtual bool WaitIdle(std::chrono::milliseconds longest) = 0;
};

struct TDecoderSettings
{
    // The decoder program; empty: quillon-decoder in the program folder.
    std::string Program;
    // The child's own time to the end of its answer (a busy machine's other work does not count);
    // then it is killed.
    std::chrono::milliseconds Deadline{20000};
    // Children at a time; 0: one per core.
    int Slots = 0;
    // How long a decode waits for a free slot before it is refused (a limit shared with other work).
    std::chrono::milliseconds SlotWait{20000};
    // A 64-megapixel picture at 16 bits per channel fits: ImageMagick (Q16) keeps 8 bytes a pixel in
    // its pixel cache, 512 MiB in memory or, beyond the memory limit, in the child's temporary
    // folder; the address space leaves room for the coder's own buffers and the libraries. The
    // system's ImageMagick policy may hold lower limits (Debian's: 256 MiB of memory, 1 GiB of disk),
    // which then are the ones in force: a refusal names those.
    uint64_t MaxPixels = uint64_t(128) << 20;
    uint64_t MemoryMiB = 768;
    uint64_t DiskMiB = 2048;
    uint64_t AddressSpaceMiB = 3072;
    // Asked whether a decode stopped at its deadline ran on a busy machine; null: the system's.
    std::shared_ptr<TMachineLoad> Load;
};

// Settings for every decode from now on (start-up; tests inject a short deadline).
void SetDecoderSettings(const TDecoderSettings& settings);
TDecoderSettings DecoderSettings();

struct TDecodeRequest
{
    std::string Path;
    int Format = 0; // FormatPcx, FormatDcx, FormatPsd or FormatDicom
    int Page = 0;   // a DCX page, a DICOM frame
    // Thumbnails: the child shrinks the picture to no smaller than this (0 = full size).
    int TargetWidth = 0;
    int TargetHeight = 0;
    // Width and height from the header, to refuse beyond the pixel limit without a child.
    uint64_t Width = 0;
    uint64_t Height = 0;
};

// Why a decode in a child gave no picture.
struct TDecodeFailure
{
    // Names the limit reached, or what the decoder found wrong with the data.
    std::string Reason;
    // The decoder's limits (size, memory, disk, time, its policy, busy slots) or its own failure to
    // run stopped it, not the data: nothing says the file is damaged.
    bool NotTheFile = false;
    // A limit shared with other work (no free slot, a process or memory failure while other decodes
    // ran, the deadline on a busy machine): worth trying once more alone (TDecodeAlone).
    bool SharedLimit = false;
    // The shared limit was the machine's load: the try waits until the machine is idle
    // (WaitForIdleMachine).
    bool MachineBusy = false;
};

// Decodes the picture in a child; false with why not.
bool DecodeInChild(const TDecodeRequest& request, QImage& image, TDecodeFailure& failure);

// Waits until the machine the decoders run on is idle (the settings' load), for longest at most.
bool WaitForIdleMachine(std::chrono::milliseconds longest);

// Removes what decoder children of a program that was killed left in the temporary folder. For the
// program's start.
void RemoveDecoderLeftovers();

// While it lives, every decoder slot is this thread's: its decodes run with no other beside them,
// and others wait. Waits for the running decodes to end first.
class TDecodeAlone
{
public:
    TDecodeAlone();
    ~TDecodeAlone();
    TDecodeAlone(const TDecodeAlone&) = delete;
    TDecodeAlone& operator=(const TDecodeAlone&) = delete;
};

// Decodes running or waiting alone now (tests wait on it instead of on a clock).
int DecodesWaitingAlone();
