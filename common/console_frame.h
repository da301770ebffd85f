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
#include <span>
#include <string>

#include "console_io.h"
#include "shared_messages.h"

enum class RunMode { Prompt, Batch };

// The banner: 26 bytes, each stored one higher (modulo 256) than the byte it
// shows. The shown text is thus nowhere in the executable as plain bytes (a
// search of the binary for it finds nothing) and exists only while
// print_banner writes it out.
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

// The four file names of a run. Both programs name one bitmap and three
// plane files; they differ only in where the bitmap stands among the four.
// Names are byte strings passed to the file system unchanged, held up to
// os::kNameLimit bytes (a longer one is cut there, then refused as a file
// that cannot be opened or created: run_files.h).
struct RunFileNames {
    std::string bitmap;                 // quiltpart's source, quiltjoin's output
    std::array<std::string, 3> planes;  // blue, green, red
};

// How a program asks for and echoes its bitmap's name; the plane files'
// prompts and echo lines are the same in both programs.
struct BitmapNameText {
    bool comes_first;     // true: the bitmap is the first of the four names, else the last
    TextForms prompt;
    TextForms echo;       // a format holding one %s
};

// What the frame keeps of the running program, handed to it as the run
// starts: its banner, how it asks for and echoes its bitmap's name, its usage
// lines (after the shared first one) and usage status, the exit statuses
// whose ending prints the banner (finish_run prints it for those and for no
// other), the status of a run that runs out of memory, and that of a run
// whose QUILT_KERNELS is refused.
struct ProgramFrame {
    StoredBanner banner;
    BitmapNameText bitmap_name;
    TextForms usage;
    int usage_status;
    std::span<const int> statuses_with_banner;
    int out_of_memory_status;
    int kernels_refused_status;
};

// The opening of every run: the standard streams made ready and the
// arguments taken (os.h), the rule for running out of memory set (below),
// then the four names collected, the set of kernels chosen (choose_kernels:
// a refused QUILT_KERNELS ends the run with its text and status) and the
// names echoed. For any other argument count the run takes its usage path
// there: the first usage line, the program's usage lines and finish_run with
// its usage status.
//
// From here on a failed allocation anywhere ends the run with the text
// shared_text::kMemoryRanOut and the program's out-of-memory status (a new
// handler, so that no std::bad_alloc ends the process with SIGABRT). A run
// takes its memory before it creates its first output, so such an ending
// leaves the outputs as they were.
RunFileNames start_run(const ProgramFrame& program, int argc, char** argv);

// Sets the run mode from the argument count and fills the names: asked for
// in prompt mode (each prompt printed as it is, then one line read), copied in
// batch mode, in the program's argument order. Returns false, having printed
// and read nothing, for any other count: the caller then takes its usage
// path. A prompt whose input ends before any byte gives the empty name.
// From the moment a name is known to reach the regular file that standard
// output writes into (`>> r.csv`), which the run then refuses, the console
// output goes to standard error, or nowhere when standard error writes into
// a file of the run too: the texts never change a file of the run. In batch
// mode that is before anything is printed.
bool collect_run_file_names(int argc, char** argv, const BitmapNameText& bitmap_text, RunFileNames& names);

// Prints the four echo lines, in the program's argument order.
void echo_run_file_names(const BitmapNameText& bitmap_text, const RunFileNames& names);

// Prints the running program's banner line.
void print_banner();

// The one way a run ends. The banner comes first, for the statuses that the
// program named at start_run. Batch mode then exits at once with the status.
// Prompt mode prints the ending prompt and waits for one byte of input (Enter
// on a console; at the end of the input it returns at once) before it exits.
// Console output is written out first; files are the caller's to close.
[[noreturn]] void finish_run(int status);
