// The recording doubles of the reporting seams.
#include "TransportTestDoubles.h"

#include "UpdaterMessages.h"

namespace transporttest {

std::string RecordingReporter::Message(int number)
{
    return tvupd::DefaultMessage(number).text;
}

std::string RecordingReporter::WholeLog() const
{
    std::string all;
    for (const std::string& line : log) all += line + "\n";
    return all;
}

}  // namespace transporttest
