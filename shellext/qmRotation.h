// The lossless rotate command of the menu.
#pragma once

#include <string>

// Transform codes of the menu commands.
constexpr int RotateCode90 = 6; // clockwise
constexpr int RotateCode180 = 7;
constexpr int RotateCode270 = 8; // clockwise, that is 90 degrees counter-clockwise

// Rotates the JPEG file in place without recompressing it: every marker segment is kept (the
// Exif orientation and size unchanged; the Exif thumbnail turned with the picture, or left out where
// it cannot be turned exactly), partial edge blocks are trimmed.
// False when the file is not a JPEG the transform accepts or cannot be replaced; the file is then
// left as it was, with the reason.
bool RotateFile(const std::string& fileName, int transformCode, std::string& reason);
