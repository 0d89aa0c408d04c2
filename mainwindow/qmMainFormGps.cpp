// The two GPS commands of the ribbon: the globe export of the selected files and the map link of
// the current image.
#include "core/FileRecord.h"
#include "core/qmDm.h"
#include "imaging/ImageIO.h"
#include "mainwindow/qmMainForm.h"
#include "tools/qmGEarthExport.h"
#include "tools/qmGMapsExport.h"

#include <memory>

void TfmMain::ActExportGEarthExecute()
{
    const std::unique_ptr<TfmGEarth> form(TfmParent::Create<TfmGEarth>(this));
    form->Files = GetSelectedFiles();
    if (form->Files.isEmpty())
        return;
    form->CollectWaypoints();
    // One image: its position is shown and may be corrected before OK exports it.
    if (form->Files.size() == 1)
        form->exec();
    else
        form->ExportAndOpen();
}

void TfmMain::ActExportGMapsExecute()
{
    const std::unique_ptr<TfmGMaps> form(TfmParent::Create<TfmGMaps>(this));
    // The current file read into a record of its own: what the file holds, whatever the window's
    // record went through. A file that cannot be read shows no position.
    const QString path = DM ? QString::fromStdU16String(DM->ImageMain.Params.FILENAME) : QString();
    TImageIO image;
    if (!path.isEmpty() && ReadFileRecord(path, image))
        form->ShowPosition(image.Params);
    else
        form->ShowPosition(TIOParamsVals());
    form->exec();
}
