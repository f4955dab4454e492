#pragma once
// Whole-file reading and writing for small files of our own (markers, manifests); throws
// std::runtime_error naming the file when it cannot be read or written.
#include <filesystem>
#include <string>

namespace tavrino {

std::string readSmallFile(const std::filesystem::path& p);
// Written to a temporary file of its own beside p, synced, renamed over p, and the folder synced:
// after a crash or a power cut p holds either the old or the new content, whole.
void writeSmallFile(const std::filesystem::path& p, const std::string& content);

// Flushes a file's bytes, or a folder's entries (after a rename into or out of it), to the disk;
// false when the system refused.
bool syncPath(const std::filesystem::path& p);

}  // namespace tavrino
