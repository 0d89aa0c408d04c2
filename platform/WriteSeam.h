// The points where the safe-write helpers may be made to fail or be stopped, for the tests.
#pragma once

namespace platform {

// The steps of a write through a temporary file, in their order.
enum class TWriteStep
{
    Created,   // the temporary file exists, nothing written into it
    Flushed,   // its bytes, mode and times are on disk; it may have no name yet
    Named,     // it has its name beside the target
    Looked,    // the last look found the file read under the target's name; the exchange comes next
    Exchanged, // it took the target's name, and the file that had it is under the temporary name
    Renamed,   // it took the target's name, the file that had it is gone; the folder is not flushed yet
};

// The program's definitions (alone in WriteSeam.cpp) let every write proceed, report no step and
// allow unnamed temporary files and exchanges; a test program links its own definitions in their place.

// Asked before each write(2) of the safe-write helpers, with the write's 1-based number within
// one file; false makes that write fail.
bool WriteMayProceed(int writeNumber);
// Told when a write reaches step.
void WriteStepReached(TWriteStep step);
// Whether a temporary file may be made without a name (O_TMPFILE) where the file system allows.
bool UnnamedTemporaryAllowed();
// Whether the last step may exchange the new file with the old (RENAME_EXCHANGE) where the file
// system allows; otherwise it renames the new file over the old, as on a file system without it.
bool ExchangeAllowed();

} // namespace platform
