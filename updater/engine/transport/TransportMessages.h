// Numbers of the updater's message table used by the HTTP transport, the folder source and
// the work-offline check, with their default texts. Texts are always fetched through the
// reporter, so that a language file's replacements apply.
#pragma once

namespace transport {

enum TransportMessage {
    kMsgSearching = 6,              // "Searching"
    kMsgNotFound = 7,               // "not found"
    kMsgTransferring = 8,           // "Transferring"
    kMsgTransferred = 9,            // "transferred"
    kMsgTransferFailed = 11,        // "Transfer of %s failed"
    kMsgCannotInitSession = 12,     // "Cannot initiate Internet session"
    kMsgInvalidUrl = 13,            // "Invalid URL"
    kMsgConnectingToHost = 14,      // "Connecting to host"
    kMsgLookingUp = 25,             // "Looking up IP address of %s"
    kMsgAddressFound = 26,          // "IP address of %s found"
    kMsgConnectingTo = 27,          // "Connecting to %s"
    kMsgConnectedWith = 28,         // "Connected with %s"
    kMsgSendingRequest = 29,        // "Sending request to server"
    kMsgRequestSent = 30,           // "Request sent to server"
    kMsgResponseReceived = 32,      // "Response from server received"
    kMsgClosingConnection = 33,     // "Closing connection to server"
    kMsgConnectionClosed = 34,      // "Connection to server closed"
    kMsgRequestComplete = 35,       // "Asynchronous operation completed successfully"
    kMsgProxyAuthFailed = 43,       // "Proxy authentication failed"
    kMsgServerAuthFailed = 44,      // "Server authentication failed"
    kMsgServerError = 45,           // "Server error"
    kMsgUnknownError = 46,          // "Unknown error"
    kMsgInvalidServerLogin = 55,    // "Invalid server login parameters"
    kMsgInvalidProxyLogin = 56,     // "Invalid proxy login parameters"
    kMsgAskGoOnline = 391,          // "IE is in the offline mode, ... Enable online for IE?"
    kMsgOfflineCannotUpdate = 392,  // "IE is offline! Tavro cannot be updated."
    kMsgGoOnlineFailed = 393,       // "Setting IE to the online mode failed! ..."
};

}  // namespace transport
