#include "mainwindow/qmMainForm.h"
#include "core/qmProgram.h"

int main(int argc, char** argv)
{
    return ProgramMain(argc, argv, [] { return TfmMain::Create(); });
}
