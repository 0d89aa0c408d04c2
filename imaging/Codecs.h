// The codecs of this layer, made known to the format registry. Every program that reads images
// calls RegisterCodecs once at start, before it reads: the registry itself knows no codec.
#pragma once

#include "imaging/FormatRegistry.h"

// The readers of the built-in formats, and the camera-raw plug-in as the library "dcrawlib.dll".
// Calling it again changes nothing.
void RegisterCodecs(TFormatRegistry& registry = TFormatRegistry::Instance());
