// Name matching of the update list: case-insensitive, '*' any run, '?' any one character, and
// a '.' in the mask also matches the end of the name.
#pragma once

#include <string>

bool UpdateNameMatches(const std::string& mask, const std::string& name);
bool EqualsNoCase(const std::string& a, const std::string& b);
