// The locale's Compose table as SDL's video start meets it. SDL opens an X
// input method on every video start, and libX11 parses the locale's whole
// Compose table for it (half a megabyte of text for en_US.UTF-8, most of the
// window's start). libX11 keeps the parsed table in a cache folder when one
// is named and exists, and maps it on later starts instead of parsing; the
// process names a folder of its own under the user's cache where the user
// has named none. libX11 never uses a user's cache folder for root, whose
// starts still parse the table.
//
// Call on the thread that starts SDL's video, before it does: it may set an
// environment variable, which no other thread should be reading then.
#pragma once

#include <optional>
#include <string>

namespace plat {

// The variable libX11 reads for its Compose cache folder.
inline constexpr const char* kComposeCacheVariable = "XCOMPOSECACHE";

// The folder for the cache under the user's cache ($XDG_CACHE_HOME when it
// is an absolute path, else $HOME/.cache), none without either.
std::optional<std::string> composeCacheFolder();

// Leaves a named cache folder (XCOMPOSECACHE not empty) alone; otherwise
// makes composeCacheFolder(), readable by the user alone, and names it.
// Nothing changes when the folder cannot be made.
void keepComposeTableFromBeingParsedEachStart();

}  // namespace plat
