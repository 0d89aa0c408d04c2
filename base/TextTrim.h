// Trimming as the program's texts need it.
#pragma once

#include <QString>

// Blanks and control characters off both ends (camera texts and language files often carry them).
QString TrimControls(const QString& s);
