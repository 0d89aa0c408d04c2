// Making a chosen write of the safe-write helpers fail: the test programs link this definition of
// platform::WriteMayProceed in place of the program's own.
#pragma once

#include <functional>

namespace testsupport {

// When set, called before each write(2) of the safe-write helpers with the write's 1-based number;
// returning false makes that write fail. Pass an empty function to clear.
void SetSafeWriteFailureHook(std::function<bool(int writeNumber)> hook);

} // namespace testsupport
