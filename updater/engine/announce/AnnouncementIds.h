// Resource and control ids of the announcement window, shared by the code, its resource
// script and the tests.
#pragma once

#define IDD_ANNOUNCEMENT 161

#define IDC_ANN_HEADLINE       1301
#define IDC_ANN_NEWS_LINK      1302
#define IDC_ANN_DOWNLOAD_LINK  1303
#define IDC_ANN_POSTPONE_GROUP 1304
#define IDC_ANN_POSTPONE_LIST  1305
#define IDC_ANN_POSTPONE       1306
#define IDC_ANN_INSTALL        1307
#define IDC_ANN_CLOSE          1308
