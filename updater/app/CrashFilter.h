// The process's own top-level exception filter, installed before anything else runs. It
// notes the fault and hands it on to the filter that was there before, so that the normal
// crash handling follows.
#pragma once

namespace tvapp {

void InstallCrashFilter();

}  // namespace tvapp
