// Resource identifiers of TavroCom.exe.
#pragma once
#define IDS_SERVICENAME 100
