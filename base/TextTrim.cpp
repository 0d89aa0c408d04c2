/*
 * Cuts every character up to U+0020 from both ends; inner ones stay, and an all-blank text gives
 * empty.
 */
#include "base/TextTrim.h"

QString TrimControls(const QString& s)
{
    qsizetype first = 0, last = s.size();
    while (first < last && s[first].unicode() <= u' ')
        ++first;
    while (last > first && s[last - 1].unicode() <= u' ')
        --last;
    return s.mid(first, last - first);
}
