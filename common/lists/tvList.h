// The list container library: tvObject, tvList, tvStringList, tvWildStringList and
// tvPointerList. Include this header to use any of them.
#pragma once

#include "tvObject.h"
#include "tvListBase.h"
#include "tvStringList.h"
#include "tvWildStringList.h"
#include "tvPointerList.h"
