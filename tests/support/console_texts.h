// console_texts.h - the console texts the tests expect, each built here and
// nowhere else. They are written in UTF-8 from what the programs are meant to
// print (not taken from the programs' sources, so a wrong text in a program
// shows) and turned into the bytes on the wire: code page 932 by iconv, every
// "\n" as CR LF. Names are put in as the bytes they are.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// UTF-8 text -> the CP932 bytes a program sends for it ("\n" as CR LF).
// Each text is converted once per process.
std::string cp932(const std::string& utf8_text);
// CP932 bytes -> UTF-8, as `iconv -f CP932 -t UTF-8` reads them; throws
// std::runtime_error on bytes that iconv refuses.
std::string utf8_of_cp932(const std::string& cp932_bytes);
// For failure messages: CP932 console bytes shown as UTF-8, CR as \r.
std::string readable(const std::string& cp932_bytes);

// The four names of a run, in argument order, with the names most tests use.
struct JoinNames {
    std::string blue = "b.csv";
    std::string green = "g.csv";
    std::string red = "r.csv";
    std::string output = "out.bmp";
    std::vector<std::string> args() const { return {blue, green, red, output}; }
    std::string typed() const { return blue + "\n" + green + "\n" + red + "\n" + output + "\n"; }  // at the prompts
};
struct PartNames {
    std::string source = "src.bmp";
    std::string blue = "b.csv";
    std::string green = "g.csv";
    std::string red = "r.csv";
    std::vector<std::string> args() const { return {source, blue, green, red}; }
    std::string typed() const { return source + "\n" + blue + "\n" + green + "\n" + red + "\n"; }
};

namespace expected {

// ---- both programs
std::string ending_prompt();
std::string open_failed(const std::string& name);  // a plane file that cannot be opened or created
std::string read_failed(const std::string& name);
// "yokoall(...)=... redund(...)=..." for a width: yokoall modulo 65536.
std::string row_length_line(std::uint32_t yoko0);

// ---- quiltjoin
std::string join_prompts();
std::string join_usage();  // from the first usage line to the last line before the banner
std::string join_banner();
std::string join_echo(const JoinNames& names);
std::string join_opened(const std::string& name);
std::string join_inputs_opened(const JoinNames& names);  // the three plane files
std::string join_all_opened(const JoinNames& names);     // and the output
// The dimension lines and the two texts before the first row number.
std::string join_rows_start(std::uint32_t yoko0, std::uint32_t tate0);
std::string join_dimension_lines(std::uint32_t yoko0, std::uint32_t tate0);
std::string join_writing_starts();
std::string join_row_number(std::uint32_t row);
std::string join_row_numbers(std::uint32_t first, std::uint32_t last);
std::string join_completion();
std::string join_size_unreadable(const std::string& red);
std::string join_output_open_failed(const std::string& output);  // then the banner
std::string join_output_same_as_input(const std::string& output);  // then the banner
std::string join_write_failed(const std::string& output);
// Everything a completed batch run prints.
std::string join_completed_run(const JoinNames& names, std::uint32_t yoko0, std::uint32_t tate0);

// ---- quiltpart
std::string part_prompts();
std::string part_usage();
std::string part_banner();
std::string part_echo(const PartNames& names);
std::string part_opened(const std::string& name);
std::string part_all_opened(const PartNames& names);  // the source and the three plane files
std::string part_source_open_failed(const std::string& source);  // then the banner
std::string part_same_as_other_file(const std::string& plane);
std::string part_not_bitmap();
std::string part_eight_bit();
std::string part_not_twenty_four_bit();
// The dimension lines and the text before the first row.
std::string part_rows_start(std::uint32_t yoko0, std::uint32_t tate0);
std::string part_row_text(std::uint32_t row);
std::string part_row_texts(std::uint32_t first, std::uint32_t last);
std::string part_completion();
std::string part_pixels_ended(const std::string& source);
std::string part_write_failed(const std::string& plane);
std::string part_temporary_copy_failed(const std::string& folder);
std::string part_temporary_copy_no_descriptor();
// Everything a completed batch run prints, the banner included, with the
// notice of a header size taken modulo 65536 where it goes.
std::string part_completed_run(const PartNames& names, std::uint32_t yoko0, std::uint32_t tate0,
                               const std::string& size_notice = "");

// ---- quiltjoin's notices of what it repaired
// Before the text of an unreadable size (status 7): what the red file's
// size line held, quoted as the program shows it, or that it has none.
std::string join_size_line_form(const std::string& red, std::uint32_t line, const std::string& quote);
std::string join_no_size_line_form(const std::string& red);
// The same where the size line holds a blank.
std::string join_size_line_has_blank(const std::string& red, std::uint32_t line, const std::string& quote);
// A plane file that looks like UTF-16: its one notice.
std::string join_utf16_plane(const std::string& name);
// About the size, printed after the dimension lines: the line of the file
// and its start quoted, the size taken, and for a blue or green file the name
// of the file whose size was taken. Lines are the file's (the size line is
// line 1), quotes as the program shows them (control bytes escaped).
std::string join_size_wrapped(const std::string& red, std::uint32_t line, const std::string& quote, std::uint32_t yoko0,
                              std::uint32_t tate0, const std::string& bytes, const std::string& gigabytes);
std::string join_size_has_more(const std::string& red, std::uint32_t line, const std::string& quote,
                               std::uint32_t yoko0, std::uint32_t tate0);
std::string join_size_line_differs(const std::string& plane, const std::string& size_file, std::uint32_t line,
                                   const std::string& quote, std::uint32_t yoko0, std::uint32_t tate0);
std::string join_no_size_line(const std::string& red, const std::string& size_file, std::uint32_t yoko0,
                              std::uint32_t tate0);
// About a file's rows, printed after the last row number and one line end
// (join_repaired_run puts it): how many, where
// first (line of the file, cell) and what stands there, and what to do
// (with the width or height that asks for).
// The line's cell that holds the byte that split it, and that byte.
std::string join_blank_in_line(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t cell,
                               char separator, const std::string& quote);
std::string join_no_data_lines(const std::string& name, std::uint32_t tate0);
std::string join_fewer_rows(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t tate0);
std::string join_more_rows(const std::string& name, std::uint32_t count, std::uint32_t line, const std::string& quote,
                           std::uint32_t tate0);
std::string join_more_rows_may_follow(const std::string& name, std::uint32_t tate0);  // a pipe still open after the last row
std::string join_short_rows(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t cell,
                            std::uint32_t yoko0);
std::string join_long_rows(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t cell,
                           const std::string& quote, std::uint32_t yoko0);
std::string join_out_of_range(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t cell,
                              const std::string& quote);
std::string join_digits_cut(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t cell,
                            const std::string& quote);
// `full_width_digits`: the quoted cell holds some, which the advice names.
std::string join_no_number(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t cell,
                           const std::string& quote, bool full_width_digits = false);
// A completed batch run that repaired something: its size notices and its
// row notices in their places.
std::string join_repaired_run(const JoinNames& names, std::uint32_t yoko0, std::uint32_t tate0,
                              const std::string& size_notices, const std::string& row_notices);

// ---- quiltpart's notice of a header size taken modulo 65536
std::string part_dimension_lines(std::uint32_t yoko0, std::uint32_t tate0);
std::string part_size_wrapped(const std::string& source, std::uint32_t yoko0, std::uint32_t tate0);

// ---- both programs, once more: outputs replaced whole, memory, standard output
std::string memory_ran_out();
std::string same_as_standard_output(const std::string& name);  // a file of the run that is standard output
std::string join_same_pipe_twice(const std::string& plane);
std::string join_replace_failed(const std::string& output);
std::string part_replace_failed(const std::string& plane);
// Another run replaced files in the folder of `name` all the while the run
// waited (after the rows: on a line of its own, "\n" first).
std::string another_run_replacing(const std::string& name);

}  // namespace expected
}  // namespace support
