// Resource and control ids of the settings sheet and its two pages.
#pragma once

#include "WindowIds.h"  // the sheet's icons live with the program's other icons

#define IDD_SETTINGS_GENERAL 179
#define IDD_SETTINGS_PROXY   183
#define IDB_SETTINGS_PICTURE 249
#define IDB_SETTINGS_BAND    250

// General page.
#define IDC_GENERAL_TITLE   1223
#define IDC_SOURCE_HEADING  1212
#define IDC_SOURCE_OFFICIAL 1204
#define IDC_SOURCE_MIRROR   1205
#define IDC_MIRROR_ADDRESS  1206
#define IDC_MIRROR_BROWSE   1207
#define IDC_MODE_HEADING    1210
#define IDC_MODE_ALL        1208
#define IDC_MODE_BASES      1209
#define IDC_LOOK_HEADING    1213
#define IDC_SHOW_TRAY_ICON  1138

// Network access page.
#define IDC_PROXY_TITLE          1224
#define IDC_PROXY_ICON           1220
#define IDC_CONNECTION_HEADING   1128
#define IDC_PROXY_DIRECT         1211
#define IDC_PROXY_SYSTEM         1212
#define IDC_PROXY_USER_DEFINED   1213
#define IDC_PROXY_ADDRESS_LABEL  1130
#define IDC_PROXY_HOST           1132
#define IDC_PROXY_COLON          1131
#define IDC_PROXY_PORT           1133
#define IDC_PROXY_USER_LABEL     1134
#define IDC_PROXY_USER           1135
#define IDC_PROXY_PASSWORD_LABEL 1137
#define IDC_PROXY_PASSWORD       1136

// The sheet's own controls.
#define IDC_LINK_GENERAL 700
#define IDC_LINK_PROXY   701
#define IDC_DOT_GENERAL  702
#define IDC_DOT_PROXY    703
#define IDC_SHEET_LINE   704
