#include "WriteFaults.h"

#include "platform/WriteSeam.h"

#include <utility>

namespace {

std::function<bool(int)> g_failureHook;

} // namespace

namespace testsupport {

void SetSafeWriteFailureHook(std::function<bool(int)> hook)
{
    g_failureHook = std::move(hook);
}

} // namespace testsupport

namespace platform {

bool WriteMayProceed(int writeNumber)
{
    return !g_failureHook || g_failureHook(writeNumber);
}

} // namespace platform
