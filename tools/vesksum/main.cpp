// vesksum: print or check vesk digests of files.
#include <exception>
#include <string>

#include "cli.hpp"
#include "commands.hpp"
#include "console.hpp"
#include "engine.hpp"
#include "input.hpp"

int main(int argc, char** argv) {
    using namespace vesksum;
    // Made outside the try so the handler can report through it.
    console terminal;
    try {
        const command_line cmd = parse_command_line(argc, argv);
        switch (cmd.what) {
            case command_line::action::help:
                // out only gathers text, so flush is what writes it.
                terminal.out(help_text);
                terminal.flush();
                return 0;
            case command_line::action::version:
                terminal.out(std::string("vesksum (vesk) ") + VESK_VERSION_TEXT +
                             "\nKernels on this processor: " + vesk_engine::kernel_family() + "\n");
                terminal.flush();
                return 0;
            case command_line::action::usage_error:
                terminal.error(cmd.error);
                if (!cmd.detail.empty()) terminal.note(cmd.detail);
                // Usage errors end with status 1 after the message, an optional detail line and
                // this hint.
                terminal.note("Try 'vesksum --help' for more information.");
                return 1;
            case command_line::action::run:
                break;
        }
        input_limits limits;
        // Inputs of unknown length beyond the memory bound are spooled here.
        limits.temp_dir = vesk_engine::temp_dir_from_environment();
        return cmd.opts.check ? check_lists(cmd.opts, limits, terminal)
                              : hash_inputs(cmd.opts, limits, terminal);
    } catch (const std::exception& e) {
        // Any std::exception that reaches here, such as a failed allocation, ends with its message
        // and status 1.
        terminal.error(e.what());
        return 1;
    }
}
