// The scanning interfaces ITavroScanMail and ITavroInfo, the class TavroMailScan and the
// type library, as declared by the interface definition (marshal/TavroCom.idl). Their ids
// are defined once, in the tavro_interfaces library.
#pragma once

#include <objbase.h>
#include <oaidl.h>

#include "TavroCom.h"
