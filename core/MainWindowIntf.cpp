#include "core/MainWindowIntf.h"

TMainWindowIntf* MainWindow = nullptr;
