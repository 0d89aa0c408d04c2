// The point where the safe-write helpers may be made to fail one write, for the tests.
#pragma once

namespace platform {

// Asked before each write(2) of the safe-write helpers, with the write's 1-based number within
// one file; false makes that write fail. The program's definition (alone in WriteSeam.cpp) always
// lets the write proceed; a test program links its own definition in its place.
bool WriteMayProceed(int writeNumber);

} // namespace platform
