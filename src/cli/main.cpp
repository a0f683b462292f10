// hx1ctl: the command-line tool of the HX-1 configurator.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/device_session.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return hx1::cli::Run(args, std::cout, std::cerr);
}
