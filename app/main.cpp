#include "qmMainForm.h"
#include "qmProgram.h"

int main(int argc, char** argv)
{
    return ProgramMain(argc, argv, [] { return TfmMain::Create(); });
}
