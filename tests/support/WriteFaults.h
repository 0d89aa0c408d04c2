// Making a chosen write of the safe-write helpers fail or stop: the test programs link these
// definitions of the platform's write seam in place of the program's own.
#pragma once

#include "platform/WriteSeam.h"

#include <functional>

namespace testsupport {

// When set, called before each write(2) of the safe-write helpers with the write's 1-based number;
// returning false makes that write fail. Pass an empty function to clear.
void SetSafeWriteFailureHook(std::function<bool(int writeNumber)> hook);
// When set, called at each step a safe write reaches. Pass an empty function to clear.
void SetWriteStepHook(std::function<void(platform::TWriteStep)> hook);
// Whether the safe writes may use unnamed temporary files (true unless set otherwise).
void SetUnnamedTemporaryAllowed(bool allowed);
// Whether the safe writes may exchange the new file with the old (true unless set otherwise).
void SetExchangeAllowed(bool allowed);

} // namespace testsupport
