// Name matching of the update list: case-insensitive, '*' any run, '?' any one character, and
// a '.' in the mask also matches the end of the name. Names compare as everywhere in the
// programs: ASCII letters fold, every other byte is compared as it is.
#pragma once

#include <string>

#include "CaseCompare.h"

bool UpdateNameMatches(const std::string& mask, const std::string& name);
using tavro::EqualsNoCase;
