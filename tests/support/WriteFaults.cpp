/*
 * The setters keep a test's hooks and flags in file-local globals, and the platform seam functions
 * below read them, so safe writes fail, report steps or skip unnamed temporaries and exchange just
 * as a test set. With no hook set, every write proceeds and no step is reported.
 */
#include "WriteFaults.h"

#include <utility>

namespace {

std::function<bool(int)> g_failureHook;
std::function<void(platform::TWriteStep)> g_stepHook;
bool g_unnamedAllowed = true;
bool g_exchangeAllowed = true;

} // namespace

namespace testsupport {

void SetSafeWriteFailureHook(std::function<bool(int)> hook)
{
    g_failureHook = std::move(hook);
}

void SetWriteStepHook(std::function<void(platform::TWriteStep)> hook)
{
    g_stepHook = std::move(hook);
}

void SetUnnamedTemporaryAllowed(bool allowed)
{
    g_unnamedAllowed = allowed;
}

void SetExchangeAllowed(bool allowed)
{
    g_exchangeAllowed = allowed;
}

} // namespace testsupport

namespace platform {

bool WriteMayProceed(int writeNumber)
{
    return !g_failureHook || g_failureHook(writeNumber);
}

void WriteStepReached(TWriteStep step)
{
    if (g_stepHook)
        g_stepHook(step);
}

bool UnnamedTemporaryAllowed()
{
    return g_unnamedAllowed;
}

bool ExchangeAllowed()
{
    return g_exchangeAllowed;
}

} // namespace platform
