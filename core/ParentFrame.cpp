/*
 * Registers each frame in ThreadSync's form list for its lifetime, as the base form does, and
 * applies the design once construction is complete.
 */
#include "core/ParentFrame.h"

#include "core/Design.h"
#include "core/ParentForm.h"
#include "core/ThreadSyncObj.h"

TFrParent::TFrParent(QWidget* owner) : QWidget(owner)
{
    if (ThreadSync)
        ThreadSync->FormList.append(this);
}

TFrParent::~TFrParent()
{
    RemoveFromFormList(this);
}

void TFrParent::AfterConstruction()
{
    ApplyDesign(this);
}
