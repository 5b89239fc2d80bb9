// TavroCom's command line: which option a line selects.
#include "ServiceModule.h"

#include <gtest/gtest.h>

using tavro::CommandLineAction;

namespace {

// One command-line tail and the action ParseCommandLine must choose for it.
struct LineCase {
    const char* line;
    CommandLineAction action;
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

}  // namespace

TEST_P(CommandLine, SelectsTheOptionThatTheWholeRestNames)
{
    EXPECT_EQ(tavro::ParseCommandLine(GetParam().line), GetParam().action) << GetParam().line;
}

// As the rows show, options match without regard to case and after either '/' or '-'.
// "/unregservice" selects UnregServer. An option must be all the text after its sign: "/RegServer
// extra" and "/Reg" run normally, while "x-y /RegServer" selects RegServer.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(LineCase{"/RegServer", CommandLineAction::RegServer},
                      LineCase{"-RegServer", CommandLineAction::RegServer},
                      LineCase{"/regservice", CommandLineAction::RegService},
                      LineCase{"-REGSERVICE", CommandLineAction::RegService},
                      LineCase{"/UnregServer", CommandLineAction::UnregServer},
                      LineCase{"/unregservice", CommandLineAction::UnregServer},
                      LineCase{"", CommandLineAction::Run},
                      LineCase{"-Embedding", CommandLineAction::Run},
                      LineCase{"/RegServer extra", CommandLineAction::Run},
                      LineCase{"/Reg", CommandLineAction::Run},
                      LineCase{"x-y /RegServer", CommandLineAction::RegServer},
                      LineCase{"-Embedding /UnregServer", CommandLineAction::UnregServer}));
