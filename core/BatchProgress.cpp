#include "core/BatchProgress.h"

void TBatchProgress::Begin(int total)
{
    cancelled_ = false;
    emit Started(total);
}
