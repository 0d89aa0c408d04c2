// Linked into the test programs that read images: they start as Quillon does, with the codecs
// registered before anything reads.
#include "imaging/Codecs.h"

namespace {

const bool CodecsRegistered = (RegisterCodecs(), true);

} // namespace
