/*
 * Each hook answers yes or does nothing, so ordinary writes run without interruption.
 */
#include "platform/WriteSeam.h"

namespace platform {

bool WriteMayProceed(int)
{
    return true;
}

void WriteStepReached(TWriteStep) {}

bool UnnamedTemporaryAllowed()
{
    return true;
}

bool ExchangeAllowed()
{
    return true;
}

} // namespace platform
