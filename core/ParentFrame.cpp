#include "ParentFrame.h"

#include "Design.h"
#include "ParentForm.h"
#include "ThreadSyncObj.h"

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
