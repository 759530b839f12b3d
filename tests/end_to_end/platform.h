// What the end-to-end tests need to know of the platform under test: how the
// program is started, how a library is put in its reach and what it is
// called, the newline, the loader's status for a missing library, the image
// format and the tools that read it. CTest describes all of it through the
// environment (see tests/CMakeLists.txt).
#pragma once

#include <string>
#include <vector>

struct Platform {
    std::vector<std::string> launcher;  // e.g. a Wine wrapper; empty to run directly
    std::string program;                // the built port-test
    std::string launcher_program;       // (Windows) the built run-port-test.exe
    std::string program_at_moved_base;  // (Windows) the same linked at 0x10000000
    std::string library_path_variable;  // LD_LIBRARY_PATH, WINEPATH, ...
    std::string fake_dir;               // holds the recording fake library, for cases that use it
    std::string standin_dir;            // holds the stand-in library
    std::string newline;                // what "\n" becomes on standard output
    std::string library_file;           // libKALDRIX.so, KALDRIX.dll
    int missing_library_status = 0;     // the loader's exit status when that is missing
    std::string image_format;           // "elf" or "pe"
    std::string objdump;                // binutils' objdump for the image format
    std::string windres;                // binutils' windres, for a Windows build
    std::string wrestool;               // icoutils' wrestool, to take a resource out of an image
    std::string xmllint;                // libxml2's xmllint, to read the manifest as XML
    std::string version;                // the project's version, e.g. 1.0.0
    std::string printf_probe_dir;       // programs on the Windows runtime's printf
    std::string note;                   // the note for the person with the board, as in the source
    std::string release_dir;            // (Windows) the release archive, unpacked
    std::string wine_prefix_dir;        // (Windows) the Wine prefix the launcher runs in, for its C: drive
    std::string windows_bits;           // (Windows) "32-bit" or "64-bit": what that prefix is

    static const Platform &current();

    std::vector<std::string> command(const std::string &program_path,
                                     const std::vector<std::string> &args) const;
};
