// The restart call of the program being linked: each updater program links exactly one
// definition (SystemRestartCall.cpp in the shipping program).
#pragma once

#include "RebootPrompt.h"

namespace tvreboot {

RestartCall ProgramRestartCall();

}  // namespace tvreboot
