// Resource and control ids of the main window, the tray icon and the program's message box,
// shared by the code, the resource script (tavroupw.rc includes this file) and the tests.
#pragma once

// Dialog resources.
#define IDD_TVUPD32W_DIALOG 102
#define IDD_MESSAGE_BOX     191

// Icons.
#define IDI_APPLICATION_ICON   128
#define IDI_PRODUCT            254
#define IDI_STATUS_NEUTRAL     217
#define IDI_STATUS_ACTIVITY    218
#define IDI_STATUS_IN_PROGRESS 219
#define IDI_STATUS_ERROR       216
#define IDI_TRAY_IDLE          238
#define IDI_TRAY_FAILED        205
#define IDI_TRAY_FRAME0        209
#define IDI_TRAY_FRAME1        207
#define IDI_TRAY_FRAME2        208
#define IDI_TRAY_FRAME3        204
#define IDI_TRAY_FRAME4        225
#define IDI_TRAY_FRAME5        226
#define IDI_BOX_INFORMATION    213
#define IDI_BOX_WARNING        215
#define IDI_BOX_QUESTION       224
#define IDI_BOX_ERROR          212
// Icons of the settings sheet (kept here: icon images of one program share one numbering).
#define IDI_SETTINGS_NETWORK 251
#define IDI_SETTINGS_HELP    255

// Main window controls.
#define IDC_TITLE_LINE   1221
#define IDC_PRODUCT_ICON 1109
#define IDC_DESCRIPTION  1110
#define IDC_LOG_DETAILS  1042
#define IDC_STATUS1_ICON 1115
#define IDC_STATUS1_TEXT 1117
#define IDC_STATUS2_ICON 1116
#define IDC_STATUS2_TEXT 1118
#define IDC_PROGRESS     1105
#define IDC_STOP         1203
#define IDC_RATE_LABEL   1200
#define IDC_RATE_VALUE   1199
#define IDC_SETTINGS     1197
#define IDC_START        1204

// Commands of the tray menu and the single-instance watcher.
#define IDM_SHOW_WINDOW   1001
#define IDM_TRAY_SETTINGS 1002
#define IDM_TRAY_EXIT     1004

// Message box controls.
#define IDC_BOX_ICON          1168
#define IDC_BOX_HEADLINE      1214
#define IDC_BOX_MAIN_TEXT     1165
#define IDC_BOX_DETAIL_TEXT   1171
#define IDC_BOX_SEPARATOR     1167
#define IDC_BOX_SECOND_BUTTON 1170
#define IDC_BOX_FIRST_BUTTON  1169
#define IDC_BOX_CLOSE_BUTTON  1166
