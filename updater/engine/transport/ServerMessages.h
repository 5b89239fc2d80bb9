// Numbers of the updater's message table used by the server lists and the hosts check; their
// texts come through UpdateReporter::Message.
#pragma once

namespace tavro {

enum ServerMessage {
    kMsgTvlParsed = 375,            // "TVL file parsed"
    kMsgUrls = 376,                 // "URLs"
    kMsgTvlParsingFailed = 377,     // "TVL file parsing failed"
    kMsgNoServerListFile = 491,     // "Cannot find file with the list of servers."
    kMsgServerListUnusable = 492,   // "Cannot read file with the list of servers."
    kMsgServerListFileName = 493,   // "File name: ##\n\nPlease try to reinstall ..."
    kMsgHostsWarning = 563,         // "Warning! Updating may be performed incorrectly."
    kMsgHostsAssociation = 564,     // "The 'hosts' file contains an association ..."
    kMsgHostsVirusActivity = 565,   // "It may be a result of virus activity ..."
    kMsgHostsContactSupport = 566,  // "Please contact the technical support service ..."
    kMsgHostsRedirected = 567,      // "... update server '%s' is redirected to '%s'."
};

// Icon kinds of the main window's status lines.
enum StatusKind { kStatusNeutral = 0, kStatusActivity = 1, kStatusProgress = 2, kStatusError = 3 };
constexpr int kStatusLineConnection = 1;
constexpr int kStatusLineFile = 2;

}  // namespace tavro
