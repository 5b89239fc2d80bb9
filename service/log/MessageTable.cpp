// Texts of the built-in message table, in the order of MsgId.
#include "MessageTable.h"

namespace tavro {
namespace {

// Indexed by MsgId: entry i is the text of the id whose value is i, so an entry added or moved
// here must be matched in the enum. Format specifiers are filled from the caller's arguments; for
// example, the ErrorCode text takes an unsigned code and a string.
const char* const kTexts[] = {
    "ScanMail: From=%s, RcptsList=%s, File=%s\n",
    "%s - fatal error\n",
    "%s - scan timeout\n",
    "%s - infected object(s) found\n",
    "%s - suspicious object(s) found\n",
    "%s - errors detected while checking\n",
    "%s - some object(s) not checked\n",
    "%s - ok\n",
    "Error (%x): %s",
    "Invalid arguments passed to ScanMail.",
    "Error get Tavro engine parameters.",
    "Tavro.ScanMail.1",
    "Cannot load Tavro engine from \"%s\" or virus bases from \"%s\"\n",
    "Loading engine...\n",
    "Cannot initialize engine\n",
    "Engine version do not match to shell version. Aborting\n",
    "Cannot load virus bases\n",
    "Cannot load main virus base\n",
    "Tavro32 Engine v%u.%u (#%u) loaded\n",
    "Loading virus bases...\n",
    "Total %d virus bases are loaded from: %s\n",
    "%hs %s\n",
    "%hs - %s\n",
    " - skipped",
    "failed",
    "%s %u %02u %04u/%02u/%02u %02u:%02u %8u %s\n",
    "virus records",
    "%s: %u\n",
    "Virus bases loaded. Virus records",
    "Unloading engine (#%u)...\n",
    "Unload bases...\n",
    "Bases unloaded\n",
    "Engine (#%u) unloaded\n",
    "Fault occurs when scanning\n",
    "Scan timeout occurs (stopped gracefully)\n",
    "Scan timeout occurs (raw terminated)\n",
    "%s - %s\n",
    "failed to scan",
    "%s - Ok\n",
    " - Ok\n",
    "%s",
    "\\",
    " - invalid archiver type",
    " - %s %hs",
    "archive",
    " - too big archive level, skipped",
    " - skipped",
    "\n",
    " - file too large, skipped\n",
    " - too big compression ratio, skipped\n",
    " %s %hs",
    " - %s",
    "ignored",
    "infected with",
    "infected with modification of",
    "probably infected with",
    "is adware program",
    "is dialer program",
    "is joke program",
    "is riskware program",
    "is hack tool",
    " - read error",
    " - write error",
    " - unpacking error",
    " - password protected, skipped",
    " - no memory for unpack",
    " - splitted, skipped",
    " - CRC error",
    " - invalid archive header",
    " - %s %hs\n",
    "packed by",
    "immunized by",
    "TavroMail: run as service\n",
    "TavroMail: run as local server\n",
    "Handler not installed\n",
    "Service stopped\n",
    "Bad service request\n",
    "CoInitializeEx fails\n",
    "CoInitializeSecurity fails\n",
    "Start classes factory fails\n",
    "Tavro ScanMail Service started\n",
    "tavro_scan_init() failed.\n",
};

// Checks only the count; the order of texts against ids is kept by hand.
static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<int>(MsgId::Count),
              "one text per message id");

}  // namespace

const char* Msg(MsgId id)
{
    // An id outside the table, such as Count itself or a cast value, gets a string with no
    // characters rather than null, so callers can pass the result straight to the log's
    // formatting.
    int i = static_cast<int>(id);
    return i >= 0 && i < static_cast<int>(MsgId::Count) ? kTexts[i] : "";
}

}  // namespace tavro
