#include "core/qmProgram.h"
#include "imaging/Codecs.h"
#include "mainwindow/qmMainForm.h"

int main(int argc, char** argv)
{
    RegisterCodecs();
    return ProgramMain(argc, argv, [] { return TfmMain::Create(); });
}
