// The updater's message table: built-in texts with their maximum lengths, and the
// process-wide copy that a language file may replace.
#include "UpdaterMessages.h"

#include <new>

namespace tvupd {
namespace {

// Reserved entries keep their numbers with an empty text.
const MessageDefault kDefaults[kMessageCount] = {
    {"en-update.hlp", 128},                                  // 0
    {"", 128},                                               // 1 reserved
    {"Windows 95 or later required", 128},                   // 2
    {"Invalid line in INI file", 128},                       // 3
    {"Invalid command line option", 128},                    // 4
    {"Cannot create temp folder", 128},                      // 5
    {"Searching", 128},                                      // 6
    {"not found", 128},                                      // 7
    {"Transferring", 128},                                   // 8
    {"transferred", 128},                                    // 9
    {"present", 128},                                        // 10
    {"Transfer of %s failed", 128},                          // 11
    {"Cannot initiate Internet session", 128},               // 12
    {"Invalid URL", 128},                                    // 13
    {"Connecting to host", 128},                             // 14
    {"Connection interrupted", 128},                         // 15
    {"Connected", 128},                                      // 16
    {"Cannot download list of files to update", 128},        // 17
    {"Invalid list of files to update", 128},                // 18
    {"Disconnected", 128},                                   // 19
    {"Files transferred", 128},                              // 20
    {"Please disconnect, if necessary", 128},                // 21
    {"Updating files...", 128},                              // 22
    {"Cannot move", 128},                                    // 23
    {"&About...", 128},                                      // 24
    {"Looking up IP address of %s", 128},                    // 25
    {"IP address of %s found", 128},                         // 26
    {"Connecting to %s", 128},                               // 27
    {"Connected with %s", 128},                              // 28
    {"Sending request to server", 128},                      // 29
    {"Request sent to server", 128},                         // 30
    {"Waiting for response from server", 128},               // 31
    {"Response from server received", 128},                  // 32
    {"Closing connection to server", 128},                   // 33
    {"Connection to server closed", 128},                    // 34
    {"Asynchronous operation completed successfully", 128},  // 35
    {"OK", 128},                                             // 36
    {"Tavro Updater for Windows", 128},                      // 37
    {"About Tavro Updater...", 128},                         // 38
    {"Tavro Updater for Windows", 128},                      // 39
    {"You must restart the computer to complete updating. Do you want to restart now?", 128},  // 40
    {"Updating completed", 128},                                                               // 41
    {"invalid check sum", 128},                                                                // 42
    {"Proxy authentication failed", 128},                                                      // 43
    {"Server authentication failed", 128},                                                     // 44
    {"Server error", 128},                                                                     // 45
    {"Unknown error", 128},                                                                    // 46
    {"Cannot create file", 128},                                                               // 47
    {"Your version of Tavro is outdated!\nTo have your virus databases updated automatically "
     "install the latest version of Tavro!",
     128},  // 48
    {"Your version of Tavro is outdated! To have your virus databases updated automatically "
     "install the latest version of Tavro!",
     128},                                                   // 49
    {"not installed - skipped", 128},                        // 50
    {"executed", 128},                                       // 51
    {"execution error", 128},                                // 52
    {"file absent", 128},                                    // 53
    {"invalid signature", 128},                              // 54
    {"Invalid server login parameters", 128},                // 55
    {"Invalid proxy login parameters", 128},                 // 56
    {"Another copy is running!", 128},                       // 57
    {"", 128},                                               // 58 reserved
    {"", 128},                                               // 59 reserved
    {"", 128},                                               // 60 reserved
    {"", 128},                                               // 61 reserved
    {"", 128},                                               // 62 reserved
    {"", 128},                                               // 63 reserved
    {"", 128},                                               // 64 reserved
    {"", 128},                                               // 65 reserved
    {"", 128},                                               // 66 reserved
    {"", 128},                                               // 67 reserved
    {"", 128},                                               // 68 reserved
    {"", 128},                                               // 69 reserved
    {"", 128},                                               // 70 reserved
    {"", 128},                                               // 71 reserved
    {"", 128},                                               // 72 reserved
    {"", 128},                                               // 73 reserved
    {"", 128},                                               // 74 reserved
    {"", 128},                                               // 75 reserved
    {"", 128},                                               // 76 reserved
    {"restart requested", 128},                              // 77
    {"Tavro Updater for Windows", 128},                      // 78
    {"Copyright (C) Velmora. All rights reserved.", 128},    // 79
    {"Command line:", 128},                                  // 80
    {"", 128},                                               // 81 reserved
    {"", 128},                                               // 82 reserved
    {"", 128},                                               // 83 reserved
    {"", 128},                                               // 84 reserved
    {"Connecting to %s...", 128},                            // 85
    {"", 128},                                               // 86 reserved
    {"", 128},                                               // 87 reserved
    {"", 128},                                               // 88 reserved
    {"", 128},                                               // 89 reserved
    {"", 128},                                               // 90 reserved
    {"", 128},                                               // 91 reserved
    {"", 128},                                               // 92 reserved
    {"", 128},                                               // 93 reserved
    {"", 128},                                               // 94 reserved
    {"", 128},                                               // 95 reserved
    {"", 128},                                               // 96 reserved
    {"", 128},                                               // 97 reserved
    {"", 128},                                               // 98 reserved
    {"", 128},                                               // 99 reserved
    {"", 128},                                               // 100 reserved
    {"", 128},                                               // 101 reserved
    {"", 128},                                               // 102 reserved
    {"", 128},                                               // 103 reserved
    {"", 128},                                               // 104 reserved
    {"", 128},                                               // 105 reserved
    {"", 128},                                               // 106 reserved
    {"", 128},                                               // 107 reserved
    {"", 128},                                               // 108 reserved
    {"", 128},                                               // 109 reserved
    {"", 128},                                               // 110 reserved
    {"", 128},                                               // 111 reserved
    {"", 128},                                               // 112 reserved
    {"", 128},                                               // 113 reserved
    {"", 128},                                               // 114 reserved
    {"", 128},                                               // 115 reserved
    {"", 128},                                               // 116 reserved
    {"", 128},                                               // 117 reserved
    {"", 128},                                               // 118 reserved
    {"", 128},                                               // 119 reserved
    {"", 128},                                               // 120 reserved
    {"", 128},                                               // 121 reserved
    {"", 128},                                               // 122 reserved
    {"", 128},                                               // 123 reserved
    {"", 128},                                               // 124 reserved
    {"", 128},                                               // 125 reserved
    {"", 128},                                               // 126 reserved
    {"", 128},                                               // 127 reserved
    {"", 128},                                               // 128 reserved
    {"", 128},                                               // 129 reserved
    {"", 128},                                               // 130 reserved
    {"", 128},                                               // 131 reserved
    {"", 128},                                               // 132 reserved
    {"", 128},                                               // 133 reserved
    {"", 128},                                               // 134 reserved
    {"", 128},                                               // 135 reserved
    {"", 128},                                               // 136 reserved
    {"", 128},                                               // 137 reserved
    {"", 128},                                               // 138 reserved
    {"", 128},                                               // 139 reserved
    {"", 128},                                               // 140 reserved
    {"", 128},                                               // 141 reserved
    {"", 128},                                               // 142 reserved
    {"", 128},                                               // 143 reserved
    {"", 128},                                               // 144 reserved
    {"", 128},                                               // 145 reserved
    {"", 128},                                               // 146 reserved
    {"", 128},                                               // 147 reserved
    {"", 128},                                               // 148 reserved
    {"", 128},                                               // 149 reserved
    {"", 128},                                               // 150 reserved
    {"", 128},                                               // 151 reserved
    {"", 128},                                               // 152 reserved
    {"", 128},                                               // 153 reserved
    {"", 128},                                               // 154 reserved
    {"", 128},                                               // 155 reserved
    {"", 128},                                               // 156 reserved
    {"", 128},                                               // 157 reserved
    {"", 128},                                               // 158 reserved
    {"", 128},                                               // 159 reserved
    {"", 128},                                               // 160 reserved
    {"", 128},                                               // 161 reserved
    {"", 128},                                               // 162 reserved
    {"", 128},                                               // 163 reserved
    {"", 128},                                               // 164 reserved
    {"", 128},                                               // 165 reserved
    {"", 128},                                               // 166 reserved
    {"", 128},                                               // 167 reserved
    {"", 128},                                               // 168 reserved
    {"", 128},                                               // 169 reserved
    {"", 128},                                               // 170 reserved
    {"", 128},                                               // 171 reserved
    {"", 128},                                               // 172 reserved
    {"", 128},                                               // 173 reserved
    {"", 128},                                               // 174 reserved
    {"", 128},                                               // 175 reserved
    {"", 128},                                               // 176 reserved
    {"", 128},                                               // 177 reserved
    {"", 128},                                               // 178 reserved
    {"", 128},                                               // 179 reserved
    {"", 128},                                               // 180 reserved
    {"", 128},                                               // 181 reserved
    {"", 128},                                               // 182 reserved
    {"", 128},                                               // 183 reserved
    {"", 128},                                               // 184 reserved
    {"", 128},                                               // 185 reserved
    {"", 128},                                               // 186 reserved
    {"", 128},                                               // 187 reserved
    {"", 128},                                               // 188 reserved
    {"", 128},                                               // 189 reserved
    {"", 128},                                               // 190 reserved
    {"", 128},                                               // 191 reserved
    {"", 128},                                               // 192 reserved
    {"", 128},                                               // 193 reserved
    {"", 128},                                               // 194 reserved
    {"", 128},                                               // 195 reserved
    {"", 128},                                               // 196 reserved
    {"", 128},                                               // 197 reserved
    {"", 128},                                               // 198 reserved
    {"", 128},                                               // 199 reserved
    {"", 128},                                               // 200 reserved
    {"", 128},                                               // 201 reserved
    {"", 128},                                               // 202 reserved
    {"", 128},                                               // 203 reserved
    {"", 128},                                               // 204 reserved
    {"", 128},                                               // 205 reserved
    {"", 128},                                               // 206 reserved
    {"", 128},                                               // 207 reserved
    {"", 128},                                               // 208 reserved
    {"", 128},                                               // 209 reserved
    {"", 128},                                               // 210 reserved
    {"", 128},                                               // 211 reserved
    {"", 128},                                               // 212 reserved
    {"", 128},                                               // 213 reserved
    {"", 128},                                               // 214 reserved
    {"", 128},                                               // 215 reserved
    {"", 128},                                               // 216 reserved
    {"", 128},                                               // 217 reserved
    {"", 128},                                               // 218 reserved
    {"", 128},                                               // 219 reserved
    {"", 128},                                               // 220 reserved
    {"", 128},                                               // 221 reserved
    {"", 128},                                               // 222 reserved
    {"", 128},                                               // 223 reserved
    {"", 128},                                               // 224 reserved
    {"", 128},                                               // 225 reserved
    {"", 128},                                               // 226 reserved
    {"", 128},                                               // 227 reserved
    {"", 128},                                               // 228 reserved
    {"", 128},                                               // 229 reserved
    {"", 128},                                               // 230 reserved
    {"", 128},                                               // 231 reserved
    {"", 128},                                               // 232 reserved
    {"", 128},                                               // 233 reserved
    {"", 128},                                               // 234 reserved
    {"", 128},                                               // 235 reserved
    {"", 128},                                               // 236 reserved
    {"", 128},                                               // 237 reserved
    {"", 128},                                               // 238 reserved
    {"", 128},                                               // 239 reserved
    {"", 128},                                               // 240 reserved
    {"", 128},                                               // 241 reserved
    {"", 128},                                               // 242 reserved
    {"", 128},                                               // 243 reserved
    {"", 128},                                               // 244 reserved
    {"", 128},                                               // 245 reserved
    {"", 128},                                               // 246 reserved
    {"", 128},                                               // 247 reserved
    {"", 128},                                               // 248 reserved
    {"", 128},                                               // 249 reserved
    {"", 128},                                               // 250 reserved
    {"", 128},                                               // 251 reserved
    {"", 128},                                               // 252 reserved
    {"", 128},                                               // 253 reserved
    {"", 128},                                               // 254 reserved
    {"", 128},                                               // 255 reserved
    {"", 128},                                               // 256 reserved
    {"", 128},                                               // 257 reserved
    {"", 128},                                               // 258 reserved
    {"", 128},                                               // 259 reserved
    {"", 128},                                               // 260 reserved
    {"", 128},                                               // 261 reserved
    {"", 128},                                               // 262 reserved
    {"", 128},                                               // 263 reserved
    {"", 128},                                               // 264 reserved
    {"", 128},                                               // 265 reserved
    {"", 128},                                               // 266 reserved
    {"", 128},                                               // 267 reserved
    {"", 128},                                               // 268 reserved
    {"", 128},                                               // 269 reserved
    {"", 128},                                               // 270 reserved
    {"", 128},                                               // 271 reserved
    {"", 128},                                               // 272 reserved
    {"", 128},                                               // 273 reserved
    {"", 128},                                               // 274 reserved
    {"", 128},                                               // 275 reserved
    {"", 128},                                               // 276 reserved
    {"", 128},                                               // 277 reserved
    {"", 128},                                               // 278 reserved
    {"", 128},                                               // 279 reserved
    {"", 128},                                               // 280 reserved
    {"", 128},                                               // 281 reserved
    {"", 128},                                               // 282 reserved
    {"", 128},                                               // 283 reserved
    {"", 128},                                               // 284 reserved
    {"", 128},                                               // 285 reserved
    {"", 128},                                               // 286 reserved
    {"", 128},                                               // 287 reserved
    {"", 128},                                               // 288 reserved
    {"", 128},                                               // 289 reserved
    {"", 128},                                               // 290 reserved
    {"", 128},                                               // 291 reserved
    {"", 128},                                               // 292 reserved
    {"", 128},                                               // 293 reserved
    {"", 128},                                               // 294 reserved
    {"", 128},                                               // 295 reserved
    {"", 128},                                               // 296 reserved
    {"", 128},                                               // 297 reserved
    {"", 128},                                               // 298 reserved
    {"", 128},                                               // 299 reserved
    {"", 128},                                               // 300 reserved
    {"", 128},                                               // 301 reserved
    {"", 128},                                               // 302 reserved
    {"", 128},                                               // 303 reserved
    {"", 128},                                               // 304 reserved
    {"", 128},                                               // 305 reserved
    {"", 128},                                               // 306 reserved
    {"", 128},                                               // 307 reserved
    {"", 128},                                               // 308 reserved
    {"", 128},                                               // 309 reserved
    {"", 128},                                               // 310 reserved
    {"", 128},                                               // 311 reserved
    {"", 128},                                               // 312 reserved
    {"", 128},                                               // 313 reserved
    {"", 128},                                               // 314 reserved
    {"", 128},                                               // 315 reserved
    {"", 128},                                               // 316 reserved
    {"", 128},                                               // 317 reserved
    {"", 128},                                               // 318 reserved
    {"", 128},                                               // 319 reserved
    {"", 128},                                               // 320 reserved
    {"", 128},                                               // 321 reserved
    {"", 128},                                               // 322 reserved
    {"", 128},                                               // 323 reserved
    {"", 128},                                               // 324 reserved
    {"", 128},                                               // 325 reserved
    {"", 128},                                               // 326 reserved
    {"", 128},                                               // 327 reserved
    {"", 128},                                               // 328 reserved
    {"", 128},                                               // 329 reserved
    {"", 128},                                               // 330 reserved
    {"", 128},                                               // 331 reserved
    {"", 128},                                               // 332 reserved
    {"", 128},                                               // 333 reserved
    {"", 128},                                               // 334 reserved
    {"", 128},                                               // 335 reserved
    {"", 128},                                               // 336 reserved
    {"", 128},                                               // 337 reserved
    {"", 128},                                               // 338 reserved
    {"", 128},                                               // 339 reserved
    {"", 128},                                               // 340 reserved
    {"", 128},                                               // 341 reserved
    {"", 128},                                               // 342 reserved
    {"", 128},                                               // 343 reserved
    {"", 128},                                               // 344 reserved
    {"", 128},                                               // 345 reserved
    {"", 128},                                               // 346 reserved
    {"", 128},                                               // 347 reserved
    {"", 128},                                               // 348 reserved
    {"", 128},                                               // 349 reserved
    {"", 128},                                               // 350 reserved
    {"", 128},                                               // 351 reserved
    {"", 128},                                               // 352 reserved
    {"", 128},                                               // 353 reserved
    {"", 128},                                               // 354 reserved
    {"", 128},                                               // 355 reserved
    {"", 128},                                               // 356 reserved
    {"", 128},                                               // 357 reserved
    {"", 128},                                               // 358 reserved
    {"", 128},                                               // 359 reserved
    {"", 128},                                               // 360 reserved
    {"", 128},                                               // 361 reserved
    {"", 128},                                               // 362 reserved
    {"", 128},                                               // 363 reserved
    {"", 128},                                               // 364 reserved
    {"", 128},                                               // 365 reserved
    {"", 128},                                               // 366 reserved
    {"", 128},                                               // 367 reserved
    {"", 128},                                               // 368 reserved
    {"", 128},                                               // 369 reserved
    {"", 128},                                               // 370 reserved
    {"", 128},                                               // 371 reserved
    {"", 128},                                               // 372 reserved
    {"", 128},                                               // 373 reserved
    {"", 128},                                               // 374 reserved
    {"TVL file parsed", 128},                                // 375
    {"URLs", 128},                                           // 376
    {"TVL file parsing failed", 128},                        // 377
    {"Mirroring update area", 128},                          // 378
    {"Update only virus databases and search engine", 128},  // 379
    {"on", 128},                                             // 380
    {"off", 128},                                            // 381
    {"", 128},                                               // 382 reserved
    {"", 128},                                               // 383 reserved
    {"", 128},                                               // 384 reserved
    {"", 128},                                               // 385 reserved
    {"", 128},                                               // 386 reserved
    {"Tavro currently installed version", 128},              // 387
    {"Log details", 128},                                    // 388
    {"Detailed log saved to file", 128},                     // 389
    {"Help file not found", 128},                            // 390
    {"IE is in the offline mode, no connection to Internet.\nIn this mode updating of Tavro is "
     "impossible. Enable online for IE?",
     256},                                                                         // 391
    {"IE is offline! Tavro cannot be updated.", 128},                              // 392
    {"Setting IE to the online mode failed!\nTavro cannot be updated.", 128},      // 393
    {"", 128},                                                                     // 394 reserved
    {"", 128},                                                                     // 395 reserved
    {"Failed to find a browser in the system. Specify the default browser", 128},  // 396
    {"", 128},                                                                     // 397 reserved
    {"", 128},                                                                     // 398 reserved
    {"", 128},                                                                     // 399 reserved
    {"", 128},                                                                     // 400 reserved
    {"", 128},                                                                     // 401 reserved
    {"Know  more", 128},                                                           // 402
    {"Download Tavro", 128},                                                       // 403
    {"New version of Tavro available!\nLicensed users can upgrade to the new version FREE of "
     "charge.",
     128},  // 404
    {"New version of Tavro available!\nLicensed users can upgrade to the new version FREE of "
     "charge.",
     128},                                      // 405
    {"Critical Tavro update available!", 128},  // 406
    {"Install", 128},                           // 407
    {"Postpone update", 128},                   // 408
    {"Postpone", 128},                          // 409
    {"For 1 day", 128},                         // 410
    {"For 3 days", 128},                        // 411
    {"For 1 week", 128},                        // 412
    {"For 2 weeks", 128},                       // 413
    {"Close", 128},                             // 414
    {"Tavro upgrade", 128},                     // 415
    {"Error downloading installer!", 128},      // 416
    {"", 128},                                  // 417 reserved
    {"", 128},                                  // 418 reserved
    {"", 128},                                  // 419 reserved
    {"", 128},                                  // 420 reserved
    {"", 128},                                  // 421 reserved
    {"", 128},                                  // 422 reserved
    {"", 128},                                  // 423 reserved
    {"", 128},                                  // 424 reserved
    {"", 128},                                  // 425 reserved
    {"", 128},                                  // 426 reserved
    {"", 128},                                  // 427 reserved
    {"", 128},                                  // 428 reserved
    {"", 128},                                  // 429 reserved
    {"", 128},                                  // 430 reserved
    {"", 128},                                  // 431 reserved
    {"", 128},                                  // 432 reserved
    {"", 128},                                  // 433 reserved
    {"", 128},                                  // 434 reserved
    {"", 128},                                  // 435 reserved
    {"", 128},                                  // 436 reserved
    {"", 128},                                  // 437 reserved
    {"", 128},                                  // 438 reserved
    {"", 128},                                  // 439 reserved
    {"", 128},                                  // 440 reserved
    {"", 128},                                  // 441 reserved
    {"", 128},                                  // 442 reserved
    {"", 128},                                  // 443 reserved
    {"", 128},                                  // 444 reserved
    {"", 128},                                  // 445 reserved
    {"", 128},                                  // 446 reserved
    {"", 128},                                  // 447 reserved
    {"", 128},                                  // 448 reserved
    {"", 128},                                  // 449 reserved
    {"", 128},                                  // 450 reserved
    {"", 128},                                  // 451 reserved
    {"", 128},                                  // 452 reserved
    {"", 128},                                  // 453 reserved
    {"", 128},                                  // 454 reserved
    {"", 128},                                  // 455 reserved
    {"", 128},                                  // 456 reserved
    {"", 128},                                  // 457 reserved
    {"", 128},                                  // 458 reserved
    {"", 128},                                  // 459 reserved
    {"", 128},                                  // 460 reserved
    {"", 128},                                  // 461 reserved
    {"", 128},                                  // 462 reserved
    {"", 128},                                  // 463 reserved
    {"", 128},                                  // 464 reserved
    {"", 128},                                  // 465 reserved
    {"", 128},                                  // 466 reserved
    {"", 128},                                  // 467 reserved
    {"", 128},                                  // 468 reserved
    {"Tavro Updates helps you download latest Tavro virus databases and program modules",
     128},                                                                       // 469
    {"Updating interrupted by timeout", 128},                                    // 470
    {"Click this button to start updating", 128},                                // 471
    {"Click this button to stop updating", 128},                                 // 472
    {"Exit", 128},                                                               // 473
    {"Operating system: %s", 128},                                               // 474
    {"", 128},                                                                   // 475 reserved
    {"Failed to create the update folder.", 128},                                // 476
    {"", 128},                                                                   // 477 reserved
    {"", 128},                                                                   // 478 reserved
    {"", 128},                                                                   // 479 reserved
    {"", 128},                                                                   // 480 reserved
    {"Folder created", 128},                                                     // 481
    {"Unable to create folder", 128},                                            // 482
    {"", 128},                                                                   // 483 reserved
    {"", 128},                                                                   // 484 reserved
    {"", 128},                                                                   // 485 reserved
    {"", 128},                                                                   // 486 reserved
    {"", 128},                                                                   // 487 reserved
    {"Unable to update. File update.tvl not found", 128},                        // 488
    {"", 128},                                                                   // 489 reserved
    {"", 128},                                                                   // 490 reserved
    {"Cannot find file with the list of servers.", 128},                         // 491
    {"Cannot read file with the list of servers.", 128},                         // 492
    {"File name: ##\n\nPlease try to reinstall the Tavro anti-virus.", 128},     // 493
    {"", 128},                                                                   // 494 reserved
    {"", 128},                                                                   // 495 reserved
    {"User confirmed system reboot.", 128},                                      // 496
    {"Open", 128},                                                               // 497
    {"Reboot system", 128},                                                      // 498
    {"Settings...", 128},                                                        // 499
    {"Exit", 128},                                                               // 500
    {"Updating files...", 128},                                                  // 501
    {"Updating failed", 128},                                                    // 502
    {"Updating completed successfuly", 128},                                     // 503
    {"Priority updates successfully installed.", 128},                           // 504
    {"System reboot required. Restart now?", 128},                               // 505
    {"If you reject system reboot, you may endanger your system safety.", 128},  // 506
    {"Reboot", 128},                                                             // 507
    {"Log file size limit exceeded. File was cut.", 128},                        // 508
    {"Log file access error.", 128},                                             // 509
    {"No logging in this session.", 128},                                        // 510
    {"Probably no free disk space left.", 128},                                  // 511
    {"Path to log file:", 128},                                                  // 512
    {"Insufficient rights to change update settings", 128},                      // 513
    {"Settings", 128},                                                           // 514
    {"General", 128},                                                            // 515
    {"Update source", 128},                                                      // 516
    {"Network access settings", 128},                                            // 517
    {"Appearance", 128},                                                         // 518
    {"Show icon in notification area", 128},                                     // 519
    {"Update virus databases only", 128},                                        // 520
    {"If the checkbox is not selected, all anti-virus components will be updated.", 128},     // 521
    {"It is not recommended to enable this option.", 128},                                    // 522
    {"Address:", 128},                                                                        // 523
    {"User name:", 128},                                                                      // 524
    {"Password:", 128},                                                                       // 525
    {"Connection mode", 128},                                                                 // 526
    {"Address and port:", 128},                                                               // 527
    {"User name:", 128},                                                                      // 528
    {"Password:", 128},                                                                       // 529
    {"Direct connection", 128},                                                               // 530
    {"Use Internet Explorer settings", 128},                                                  // 531
    {"User-defined", 128},                                                                    // 532
    {"You have insufficient system rights to launch the application.", 128},                  // 533
    {"System administrator rights required.", 128},                                           // 534
    {"Please set the requisite rights manually or contact your system administrator.", 128},  // 535
    {"Only the system administrator may launch the application", 128},                        // 536
    {"Path to log file: ##\n\nYou may open folder with log file.", 128},                      // 537
    {"Open folder", 128},                                                                     // 538
    {"", 128},                                                 // 539 reserved
    {"", 128},                                                 // 540 reserved
    {"", 128},                                                 // 541 reserved
    {"", 128},                                                 // 542 reserved
    {"", 128},                                                 // 543 reserved
    {"", 128},                                                 // 544 reserved
    {"", 128},                                                 // 545 reserved
    {"OK", 128},                                               // 546
    {"Close", 128},                                            // 547
    {"", 128},                                                 // 548 reserved
    {"", 128},                                                 // 549 reserved
    {"", 128},                                                 // 550 reserved
    {"", 128},                                                 // 551 reserved
    {"", 128},                                                 // 552 reserved
    {"", 128},                                                 // 553 reserved
    {"", 128},                                                 // 554 reserved
    {"", 128},                                                 // 555 reserved
    {"", 128},                                                 // 556 reserved
    {"", 128},                                                 // 557 reserved
    {"", 128},                                                 // 558 reserved
    {"", 128},                                                 // 559 reserved
    {"", 128},                                                 // 560 reserved
    {"Settings...", 128},                                      // 561
    {"Cannot replace file: %s.", 128},                         // 562
    {"Warning! Updating may be performed incorrectly.", 128},  // 563
    {"The 'hosts' file contains an association for one of Tavro update servers. ", 128},  // 564
    {"It may be a result of virus activity and may lead to incorrect operation of the Updater. ",
     128},                                                                  // 565
    {"Please contact the technical support service for assistance.", 128},  // 566
    {"A suspicious association found in the 'hosts' file: update server '%s' is redirected to "
     "'%s'.",
     128},                                                         // 567
    {"KB/s", 128},                                                 // 568
    {"Transfer rate:", 128},                                       // 569
    {"", 128},                                                     // 570 reserved
    {"Download updates from Velmora servers (recommended)", 128},  // 571
    {"Use update mirror servers", 128},                            // 572
    {"Browse...", 128},                                            // 573
    {"Update mode", 128},                                          // 574
    {"Update All (recommended)", 128},                             // 575
    {"", 128},                                                     // 576 reserved
    {"Update now", 128},                                           // 577
    {"Cancel", 128},                                               // 578
    {"", 128},                                                     // 579 reserved
    {"", 128},                                                     // 580 reserved
    {"", 128},                                                     // 581 reserved
    {"Update is already running. Please try later", 128},          // 582
};

}  // namespace

// Returns the built-in entry for n straight from kDefaults, without a range check, so n must lie
// in 0..kMessageCount-1. The result is the default before clipping, whereas the table keeps each
// text cut to MaxLength(n).
const MessageDefault& DefaultMessage(int n)
{
    return kDefaults[n];
}

// Reports the numbers whose built-in text is empty. The ranges are inclusive, ascending, and
// mirror the entries marked reserved in kDefaults, so giving a message to a reserved slot means
// shrinking or splitting its range here as well.
bool IsReservedMessage(int n)
{
    // Eighteen pairs of first and last number. Example: 85 falls between {81, 84} and {86, 374}
    // and is not reserved, while 100 lies in {86, 374} and is.
    static const int kRanges[][2] = {{1, 1},     {58, 76},   {81, 84},   {86, 374},  {382, 386},
                                     {394, 395}, {397, 401}, {417, 468}, {475, 475}, {477, 480},
                                     {483, 487}, {489, 490}, {494, 495}, {539, 545}, {548, 560},
                                     {570, 570}, {576, 576}, {579, 581}};
    // A linear scan that stops at the first range containing n. Zero, negative numbers and numbers
    // above 581 match no range and give false.
    for (const auto& r : kRanges)
        if (n >= r[0] && n <= r[1]) return true;
    return false;
}

// Gives the longest text that entry n may hold: the default's maxLength, but never more than
// kMessageBuffer - 1 characters.
std::size_t UpdaterMessages::MaxLength(int n)
{
    // Out-of-range numbers get 0, so nothing could be stored for them.
    if (n < 0 || n >= kMessageCount) return 0;
    std::size_t max = kDefaults[n].maxLength;
    // Clamps the length so a text fits a buffer of kMessageBuffer characters together with its
    // terminator. Entry 391 declares 256; it keeps 256 characters only if kMessageBuffer exceeds
    // 256, and otherwise kMessageBuffer - 1.
    return max >= kMessageBuffer ? kMessageBuffer - 1 : max;
}

// Creates the full table, then fills every entry with its default. It returns false only when
// allocation fails, and in that case the table that was there before stays in place unchanged.
bool UpdaterMessages::Build()
{
    try {
        // The table is built in a local vector first, so a bad_alloc halfway through leaves texts_
        // untouched.
        std::vector<std::string> texts(kMessageCount);
        // Each string gets room in advance for the largest clipped text, since MaxLength never
        // exceeds kMessageBuffer - 1, so every text that Set stores fits the reserved capacity.
        for (std::string& t : texts) t.reserve(kMessageBuffer);
        // The swap is the only step that touches texts_. The old strings leave with the local
        // vector, which also ends any pointers that Text returned earlier.
        texts_.swap(texts);
    } catch (const std::bad_alloc&) {
        // Nothing has changed at this point; callers see the failure through the result of
        // BuildMessageTable.
        return false;
    }
    // Runs after the swap, so the new table holds the built-in texts, clipped by Set, before any
    // language file replaces them.
    ResetDefaults();
    return true;
}

// Restores every entry to its built-in text, and reserved numbers become empty. It walks texts_
// rather than kMessageCount, so it does nothing on an empty table; after Build the sizes agree and
// kDefaults[n] stays in range.
void UpdaterMessages::ResetDefaults()
{
    for (int n = 0; n < static_cast<int>(texts_.size()); ++n) Set(n, kDefaults[n].text);
}

// Replaces entry n, keeping at most MaxLength(n) characters of text.
void UpdaterMessages::Set(int n, const std::string& text)
{
    // Numbers outside the table are ignored without notice, and so is every number while the table
    // is empty.
    if (n < 0 || n >= static_cast<int>(texts_.size())) return;
    // When the count is larger than the text, assign copies the whole text, so shorter texts are
    // stored complete. Example: a 200-character replacement for entry 6, whose limit is 128, keeps
    // its first 128 characters.
    texts_[n].assign(text, 0, MaxLength(n));
}

// Gives the text of entry n as a pointer into the table's own string.
const char* UpdaterMessages::Text(int n) const
{
    // Never returns null: numbers outside the table, and every number on an empty table, give an
    // empty string.
    if (n < 0 || n >= static_cast<int>(texts_.size())) return "";
    // The pointer stays tied to the entry. A later Set on the same number changes what it shows,
    // and a later successful Build destroys the string it points into.
    return texts_[n].c_str();
}

// One table for the whole process, created on first use. It holds no entries until Build runs, and
// its methods take no lock.
UpdaterMessages& TheUpdaterMessages()
{
    static UpdaterMessages messages;
    return messages;
}

// Must succeed before MessageText returns anything but empty strings. The log's cut line and its
// failure report read messages 508-512 through MessageText.
bool BuildMessageTable()
{
    return TheUpdaterMessages().Build();
}

const char* MessageText(int n)
{
    // Reads from the process-wide table, so the same pointer rules as UpdaterMessages::Text apply
    // here.
    return TheUpdaterMessages().Text(n);
}

// Replaces each "%s" in text, left to right, with the next argument, and copies every other
// character as it is.
std::string FillMessage(const std::string& text, const std::vector<std::string>& args)
{
    std::string out;
    // Index of the next argument not yet used.
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound check keeps a '%' at the very end from reading past the text. Once the
        // arguments run out, any further "%s" stays in the output as written. Other sequences such
        // as "%d" or "%%" are copied unchanged, and the "##" marks in entries 493 and 537 are not
        // filled here.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && next < args.size()) {
            // Argument text is inserted as it is, and scanning continues in text, not in out, so a
            // "%s" inside an argument is not expanded again.
            out += args[next++];
            // Skips the 's' of the pair just replaced.
            ++i;
        } else {
            out += text[i];
        }
    }
    // Example: "A %s to %s" with {"x"} gives "A x to %s"; with {"x", "y", "z"} it gives "A x to
    // y", and the extra argument goes unused.
    return out;
}

std::string MessageWith(int n, const std::vector<std::string>& args)
{
    // Fills entry n's current text, which a language file may have replaced. Example: entry 27
    // with its built-in "Connecting to %s" and {"host"} gives "Connecting to host"; an
    // out-of-range n gives an empty string.
    return FillMessage(MessageText(n), args);
}

}  // namespace tvupd
