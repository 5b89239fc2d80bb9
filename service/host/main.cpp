// TavroCom.exe: the scanning service and COM local server.
#include "ServiceModule.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    tavro::CServiceModule module(instance);
    return module.Main(commandLine);
}
