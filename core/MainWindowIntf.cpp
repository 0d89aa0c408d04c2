#include "MainWindowIntf.h"

TMainWindowIntf* MainWindow = nullptr;
