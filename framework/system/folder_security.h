#pragma once

#include <string>

namespace Utils {

// Creates a new directory whose protected DACL gives full control to Administrators and
// SYSTEM only, inherited by everything made inside it. Fails when the name exists
// already: an existing folder keeps whatever ACL whoever made it chose.
bool CreateAdminOnlyDirectory(const std::wstring& path);

}  // namespace Utils
