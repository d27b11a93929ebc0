// The folder under which the model keeps its data files: "data" in the
// documents folder, created when missing and excluded from backup.
// Computed on every call; any thread.
#pragma once

#include <optional>
#include <string>

// The folder's path, or nil when it cannot be created or written in;
// `outWhy` (when given) then says which folder and why, in plain words.
std::optional<std::string> KRMDataDirectoryPath(std::string* outWhy = nullptr);
