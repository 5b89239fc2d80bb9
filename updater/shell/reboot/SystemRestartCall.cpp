// The shipping program's restart call: the system's own.
#include "ProgramRestartCall.h"

namespace tvreboot {

RestartCall ProgramRestartCall()
{
    return &::ExitWindowsEx;
}

}  // namespace tvreboot
