#include "platform/WriteSeam.h"

namespace platform {

bool WriteMayProceed(int)
{
    return true;
}

} // namespace platform
