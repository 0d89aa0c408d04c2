// Reading a file's record the way the window reads the file it shows, so that an export of a file
// shows what the panels would show of it.
#pragma once

#include <QString>

class TImageIO;

// Reads path into image: the metadata, with a TIFF file's pixels decoded small (the information
// lines of a TIFF come from its decoder). False when it cannot be read; image then holds what was
// read before the failure.
bool ReadFileRecord(const QString& path, TImageIO& image);
