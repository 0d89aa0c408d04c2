#include "core/qmProgram.h"
#include "imaging/Codecs.h"
#include "imaging/DecoderClient.h"
#include "mainwindow/qmMainForm.h"

int main(int argc, char** argv)
{
    RegisterCodecs();
    // What decoder children of a run that was killed left in the temporary folder.
    RemoveDecoderLeftovers();
    return ProgramMain(argc, argv, [] { return TfmMain::Create(); });
}
