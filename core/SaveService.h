// The steps of a save, which a save job (core/SaveJob.h) takes for each file. An edit (core/MetaEdit.h)
// is applied to the own record of the file it is saved into, read for the purpose; the writer is
// chosen by the file's type in MetaWriterOf and nowhere else; the file keeps its times and mode. Every
// step that fails returns false and says why, so that the window can show the reason beside
// "mess_error".
#pragma once

#include "core/MetaEdit.h"
#include "platform/FileIdentity.h"
#include "platform/FileStamp.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class TIOParamsVals;
struct LocaleFormats;

// How metadata is written into a file of a type.
enum class TMetaWriter
{
    JpegSegments, // the application segments rebuilt, the compressed image copied as stored
    TiffWhole,    // the TIFF written anew around its image data, copied as stored
    RawPatch,     // a TIFF-structured camera-raw file patched in place
    None,         // the type cannot hold the metadata this program writes
};
TMetaWriter MetaWriterOf(int fileType);

// Whether path is a file whose type the program writes metadata into: a save or a batch skips any
// other (a folder, a vanished file, a PNG) without an error.
bool CanSaveInto(const QString& path);

// A file's times and mode as they were when kept, put back when the keeper goes: the reads before a
// write, the write and a reload after it leave the file's stamp as the user knew it. Once the file a
// save read is known, they go back only while the name still leads to it.
class TKeptStamp
{
public:
    TKeptStamp() = default;
    explicit TKeptStamp(const QString& path);
    TKeptStamp(TKeptStamp&& other) noexcept;
    TKeptStamp& operator=(TKeptStamp&& other) noexcept;
    ~TKeptStamp();

    // The file the name led to when it was read.
    void Follow(const platform::TFileIdentity& read) { read_ = read; }
    // Forgets the stamp: it was read through a name that now leads to a file not ours to touch.
    void Drop() { stamp_.reset(); }
    // Puts the times and mode back now; once.
    void PutBack();
    // Whether the name no longer holds the file followed as it was read: gone, or replaced or changed
    // by another program since.
    bool NoLongerAsRead() const;

private:
    std::string path_;
    std::optional<platform::TFileStamp> stamp_;
    std::optional<platform::TFileIdentity> read_;
};

// What a tool's edit of one file comes to, made from the record read from it.
enum class TEditMade
{
    Edit, // the edit is made: apply it
    Skip, // nothing to do for this file: it is left as it is
    Fail, // the edit cannot be made: the reason says why
};
// Makes the edit of the file path from record, its own; on Fail it leaves the reason in reason.
using TEditOf = std::function<TEditMade(const QString& path, const TIOParamsVals& record, TMetaEdit& edit,
                                        QString& reason)>;

// A save read and applied, not yet written: what the file held before (for its backup) and the write,
// which needs nothing else. The file's times and mode, taken before the read, go back in Finish (or
// when the object goes), so that the reads of a reload after the write do not show as an access.
class TPreparedSave
{
public:
    TPreparedSave() = default;
    TPreparedSave(TPreparedSave&& other) noexcept;
    TPreparedSave& operator=(TPreparedSave&& other) noexcept;
    ~TPreparedSave();

    // The file's Exif and IPTC name=value lines before the edit, as a backup stores them.
    QStringList OldLines;
    // False when the edit leaves the file as it is: Write then writes nothing.
    bool Changes = false;
    // The edit made from the record chose to leave this file alone.
    bool Skipped = false;
    // The write owns all it uses and may run on a batch writer thread.
    bool AnyThread = false;

    // Writes the file; false with the reason, the file then unchanged. A write that had to give up
    // part of the edit (a text cut to the length a raw file holds) is true with what it gave up in
    // reason; else reason is empty after a write.
    bool Write(QString& reason);
    // Puts the file's times and mode back, while the name still leads to where the file was read; once.
    void Finish();
    // Whether the file read is no longer under its name as it was read (gone, or replaced or changed
    // by another program): a write that failed then failed for that, and wrote nothing.
    bool NoLongerAsRead() const { return stamp_.NoLongerAsRead(); }

private:
    friend bool PrepareSave(const QString& path, const TMetaEdit& edit, TPreparedSave& save, QString& reason,
                            const platform::TFileIdentity* loaded);
    friend bool PrepareSave(const QString& path, const TEditOf& editOf, TPreparedSave& save, QString& reason,
                            const platform::TFileIdentity* loaded);
    TKeptStamp stamp_;
    std::function<bool(QString&)> write_;
};

// Reads path and applies edit to its record. False, with the reason, when the file cannot be read, a
// typed text does not read as its field's kind (the reason names the field), or the file's type
// cannot hold the edit; save then only puts the times and mode back. loaded, when given, is which file
// path led to when the edit was made (the window's record): when the name now leads elsewhere (a link
// put in its place, a folder renamed) the save is refused and nothing is written, not even the times.
// A file another program saved at the same path meanwhile is read as it is now. The write replaces
// only the file this read found, as it found it: when another program replaced or changed it between
// this read and the write, the write is refused (the reason says so) and the blocks made from this
// read go nowhere; when it is gone, the reason says it no longer exists.
bool PrepareSave(const QString& path, const TMetaEdit& edit, TPreparedSave& save, QString& reason,
                 const platform::TFileIdentity* loaded = nullptr);
// The same with the edit made by editOf from the record read; save.Skipped when it skips the file.
bool PrepareSave(const QString& path, const TEditOf& editOf, TPreparedSave& save, QString& reason,
                 const platform::TFileIdentity* loaded = nullptr);
// PrepareSave, Write and Finish: a save job of one file (core/SaveJob.h) without backup.
bool SaveEdit(const QString& path, const TMetaEdit& edit, QString& reason);

// The Exif lines (every field of the Exif panel, raw, a zero the file holds written out:
// ExifStoredValue) and the IPTC lines (every field) of a record, as backups hold them.
QStringList MetadataLines(const TIOParamsVals& record, const LocaleFormats& formats, int iptcCodePage);
