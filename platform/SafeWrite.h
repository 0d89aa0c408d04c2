// The one way a user's image file is rewritten.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace platform {

// Replaces the contents of path with bytes: the new bytes go to a new temporary file in the same
// folder, are flushed to disk, and the temporary file is renamed over the original, keeping its
// mode bits and access and write times. A symbolic link is followed and its target replaced.
// On any failure the original is untouched, no temporary file is left, and the result is false.
bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes);

// Test hook: when set, called before each write(2) of ReplaceFileContents with the write's
// 1-based number; returning false makes that write fail. Pass an empty function to clear.
void SetSafeWriteFailureHook(std::function<bool(int writeNumber)> hook);

} // namespace platform
