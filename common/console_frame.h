// console_frame.h - how a run of either program starts and ends on the console.
//
// A run starts in one of two modes, chosen by the argument count alone: with
// no arguments the program asks for its four file names (prompt mode) and
// waits for Enter at the end; with exactly four it takes them from the
// command line and ends at once (batch mode). Any other count sends the
// program down its usage path, which always waits for Enter.
#pragma once
#include <array>
#include <cstddef>
#include <string>

#include "console_io.h"
#include "shared_messages.h"

enum class RunMode { Prompt, Batch };

// The four file names of a run, in the program's argument order. Names are
// byte strings passed to the file system unchanged, held whole whatever their
// length.
struct RunFileNames {
    std::array<std::string, 4> slots;
};

// The banner: 26 bytes, each stored one higher (modulo 256) than the byte it
// shows, so that the text is produced only while it is printed.
inline constexpr std::size_t kBannerLength = 26;
struct StoredBanner {
    unsigned char stored[kBannerLength];
};
constexpr StoredBanner make_stored_banner(const char (&shown)[kBannerLength + 1]) {
    StoredBanner banner{};
    for (std::size_t i = 0; i < kBannerLength; ++i) {
        banner.stored[i] = static_cast<unsigned char>(static_cast<unsigned char>(shown[i]) + 1u);
    }
    return banner;
}

// Each program defines its own banner.
extern const StoredBanner kRunningProgramBanner;

// Sets the run mode from the argument count and fills the names: asked for
// in prompt mode (each prompt printed as it is, then one line read), copied in
// batch mode. Returns false, having printed and read nothing, for any other
// count: the caller then takes its usage path. A prompt whose input ends
// before any byte gives the empty name.
bool collect_run_file_names(int argc, char** argv, const std::array<TextForms, 4>& prompts,
                            RunFileNames& names);

// Prints the running program's banner line.
void print_banner();

// The one way a run ends. Batch mode exits at once with the status. Prompt
// mode prints the ending prompt and waits for one byte of input (Enter on a
// console; at the end of the input it returns at once) before it exits.
// Console output is written out first; files are the caller's to close.
[[noreturn]] void finish_run(int status);
