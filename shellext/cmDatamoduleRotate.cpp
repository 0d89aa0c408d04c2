#include "shellext/cmDatamoduleRotate.h"

#include "shellext/qmIniRegistry.h"
#include "shellext/qmRotation.h"

#include <QFileInfo>

TDM* DM = nullptr;

namespace {

void RotateEach(const std::vector<std::string>& files, int code, std::vector<TFileFailure>& failures)
{
    for (const std::string& file : files) {
        std::string error;
        if (!RotateFile(file, code, &error))
            failures.push_back({file, error});
    }
}

} // namespace

TDM::TDM()
{
    miRotate.Caption = "Rotate";
    miRotate.Description = "Lossless rotation with Quillon";
    miRotate.Items = {&miRotate270, &miRotate90, &miRotate180};

    miRotate270.Caption = "Lossless rotate CCW  (-90)";
    miRotate270.Description = "Rotate image counterclockwise (-90 degree)";
    miRotate270.ImageIndex = 0;
    miRotate270.Verb = "Rotate270";
    miRotate270.OnInvoke = [this](const auto& files, auto& failures) {
        miRotate270InvokeCommand(files, failures);
    };

    miRotate90.Caption = "Lossless rotate CW  (90)";
    miRotate90.Description = "Rotate image clockwise (90 degree)";
    miRotate90.ImageIndex = 1;
    miRotate90.Verb = "Rotate90";
    miRotate90.OnInvoke = [this](const auto& files, auto& failures) {
        miRotate90InvokeCommand(files, failures);
    };

    miRotate180.Caption = "Lossles rotate 180 degrees";
    miRotate180.Description = "Rotate image  (180 degree)";
    miRotate180.Verb = "Rotate180";
    miRotate180.OnInvoke = [this](const auto& files, auto& failures) {
        miRotate180InvokeCommand(files, failures);
    };

    ContextMenu.Clsid = CLSID_TurnkitRotate;
    ContextMenu.Description = "QuillonRotation";
    ContextMenu.FileClasses = {".jpg", ".jpeg", ".jpe", ".jp2", ".j2k"};
    ContextMenu.ShowInStartButton = true;
    ContextMenu.Items = {&miRotate};

    if (LoadLanguage())
        ApplyLanguage();
}

bool TDM::LoadLanguage()
{
    QString language;
    QString path;
    {
        TRegestrySettings settings;
        language = settings.ReadLanguage();
        path = settings.ReadPath();
    }
    const QFileInfo program(path);
    if (path.isEmpty() || !program.isFile())
        return false;
    LangObj.ScanFolder(program.absolutePath() + "/Languages/");
    if (LangObj.Languages.isEmpty())
        return false;
    LangObj.SelectLanguage(language);
    return LangObj.Language != NoLanguage;
}

void TDM::ApplyLanguage()
{
    miRotate.Caption = LangObj.Translate("cap_rotate");
    miRotate270.Caption = LangObj.Translate("cap_rotate270");
    miRotate90.Caption = LangObj.Translate("cap_rotate90");
    miRotate180.Caption = LangObj.Translate("cap_rotate180");
    miRotate.Description = LangObj.Translate("cap_rotate_hint");
    miRotate270.Description = LangObj.Translate("cap_rotate270_hint");
    miRotate90.Description = LangObj.Translate("cap_rotate90_hint");
    miRotate180.Description = LangObj.Translate("cap_rotate180_hint");
}

void TDM::miRotate90InvokeCommand(const std::vector<std::string>& files, std::vector<TFileFailure>& failures)
{
    RotateEach(files, RotateCode90, failures);
}

void TDM::miRotate180InvokeCommand(const std::vector<std::string>& files, std::vector<TFileFailure>& failures)
{
    RotateEach(files, RotateCode180, failures);
}

void TDM::miRotate270InvokeCommand(const std::vector<std::string>& files, std::vector<TFileFailure>& failures)
{
    RotateEach(files, RotateCode270, failures);
}
