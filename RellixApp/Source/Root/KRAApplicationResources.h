// Where the application's resource files are: the folder named by
// RELLIX_RESOURCES when set, else the source tree's RellixApp/Resources.
//
// Any thread.
#pragma once

#include <string>

// The path of the resource `name` of type `type` ("KIPAppsList", "plist").
std::string KRAApplicationResourcePath(const std::string& name, const std::string& type);
