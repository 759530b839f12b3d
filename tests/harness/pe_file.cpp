/*
 * Loads a whole PE image into memory and answers questions about it by following the format's own
 * offsets. The constructor checks the signatures and fills the header fields, the data directories
 * and the section table; the queries depend on those and change nothing. A query picks a data
 * directory, turns its RVA into a file offset through the sections, then walks the table found
 * there. Reads of numbers go through u16, which throws rather than run past the end of the file.
 */
#include "pe_file.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {
// Indices into the data directory array of the optional header.
constexpr std::size_t kExportDirectory = 0;
constexpr std::size_t kImportDirectory = 1;
constexpr std::size_t kResourceDirectory = 2;
constexpr std::size_t kRelocationDirectory = 5;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
}  // namespace

PeFile::PeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    bytes_ = content.str();
    if (bytes_.size() < 0x40 || bytes_.compare(0, 2, "MZ") != 0) {
        throw std::runtime_error(path + ": no MZ header");
    }
    // The size check above covers this read: the four bytes at 0x3c end exactly at 0x40.
    const std::size_t pe = u32(0x3c);
    // The explicit length keeps the two NULs; built from the bare literal, the string would stop
    // after "PE".
    if (bytes_.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        throw std::runtime_error(path + ": no PE signature");
    }
    const std::size_t coff = pe + 4;
    machine_ = u16(coff);
    const std::size_t section_count = u16(coff + 2);
    const std::size_t optional_size = u16(coff + 16);
    const std::size_t optional = coff + 20;
    magic_ = u16(optional);
    // Returning here leaves directories_ and sections_ empty, so for other images the import,
    // export and resource queries report nothing instead of failing.
    if (magic_ != 0x10b) {
        return;  // only PE32 is read further
    }
    subsystem_ = u16(optional + 68);
    dll_characteristics_ = u16(optional + 70);
    const std::size_t directory_count = u32(optional + 92);
    for (std::size_t i = 0; i < directory_count; ++i) {
        directories_.push_back({u32(optional + 96 + 8 * i), u32(optional + 100 + 8 * i)});
    }
    // The section table follows the optional header, whose length comes from the COFF header.
    const std::size_t sections = optional + optional_size;
    for (std::size_t i = 0; i < section_count; ++i) {
        const std::size_t at = sections + 40 * i;
        sections_.push_back({u32(at + 12), u32(at + 8), u32(at + 20), u32(at + 16)});
    }
}

std::uint16_t PeFile::u16(std::size_t offset) const
{
    if (offset + 2 > bytes_.size()) {
        throw std::out_of_range("PE read past the end");
    }
    // Little-endian: bytes 4c 01 give 0x014c. The unsigned char casts stop bytes from 0x80 up
    // being sign-extended into the result.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[offset]) |
                                      static_cast<unsigned char>(bytes_[offset + 1]) << 8);
}

std::uint32_t PeFile::u32(std::size_t offset) const
{
    return u16(offset) | static_cast<std::uint32_t>(u16(offset + 2)) << 16;
}

std::size_t PeFile::offset_of(std::uint32_t rva) const
{
    for (const Section &s : sections_) {
        // With a section at RVA 0x2000 and raw offset 0x600, RVA 0x2010 maps to 0x610.
        if (rva >= s.virtual_address && rva < s.virtual_address + std::max(s.virtual_size, s.raw_size)) {
            return s.raw_offset + (rva - s.virtual_address);
        }
    }
    throw std::out_of_range("RVA outside every section");
}

std::string PeFile::string_at(std::uint32_t rva) const
{
    const std::size_t start = offset_of(rva);
    const std::size_t end = bytes_.find('\0', start);
    return bytes_.substr(start, end - start);
}

PeFile::Directory PeFile::directory(std::size_t index) const
{
    // An image may declare fewer directories than the format defines; a missing one looks empty,
    // and callers test for size 0.
    return index < directories_.size() ? directories_[index] : Directory{0, 0};
}

bool PeFile::has_base_relocations() const
{
    return directory(kRelocationDirectory).size > 0;
}

std::map<std::string, std::vector<std::string>> PeFile::imports() const
{
    std::map<std::string, std::vector<std::string>> result;
    const Directory table = directory(kImportDirectory);
    if (table.size == 0) {
        return result;
    }
    for (std::size_t at = offset_of(table.rva);; at += 20) {
        // The lookup table is optional; without it the address table at +16 holds the same entries
        // in the file.
        const std::uint32_t lookup = u32(at) != 0 ? u32(at) : u32(at + 16);
        const std::uint32_t name = u32(at + 12);
        // A zero name marks the closing descriptor, so this test must come before its lookup RVA
        // is resolved.
        if (name == 0) {
            break;
        }
        std::vector<std::string> &names = result[string_at(name)];
        for (std::size_t thunk = offset_of(lookup); u32(thunk) != 0; thunk += 4) {
            const std::uint32_t entry = u32(thunk);
            // The top bit marks an import by ordinal: 0x80000005 becomes "#5". Otherwise the entry
            // is the RVA of a two-byte hint followed by the name.
            names.push_back(entry & 0x80000000u ? "#" + std::to_string(entry & 0xffff)
                                                : string_at(entry + 2));
        }
    }
    return result;
}

std::vector<std::string> PeFile::exports() const
{
    std::vector<std::string> names;
    const Directory table = directory(kExportDirectory);
    if (table.size == 0) {
        return names;
    }
    const std::size_t at = offset_of(table.rva);
    // Counts names, not functions, so exports that have only an ordinal are not listed.
    const std::uint32_t count = u32(at + 24);
    const std::size_t name_table = offset_of(u32(at + 32));
    for (std::uint32_t i = 0; i < count; ++i) {
        names.push_back(string_at(u32(name_table + std::size_t{4} * i)));
    }
    return names;
}

// Descends three levels, type, id and language, and gives up with nullopt where a level is missing
// or of the wrong kind.
std::optional<std::string> PeFile::resource(std::uint32_t type, std::uint32_t id) const
{
    const Directory table = directory(kResourceDirectory);
    if (table.size == 0) {
        return std::nullopt;
    }
    const std::size_t root = offset_of(table.rva);
    // Finds the entry with `wanted` id in the directory at `dir` (0: the first entry).
    const auto entry = [&](std::size_t dir,
                           std::optional<std::uint32_t> wanted) -> std::optional<std::uint32_t> {
        const std::size_t named = u16(dir + 12);
        const std::size_t ids = u16(dir + 14);
        for (std::size_t i = 0; i < named + ids; ++i) {
            const std::size_t at = dir + 16 + 8 * i;
            // Named entries come first and hold a string offset in this field, so they are never
            // compared with a numeric id.
            if (!wanted || (i >= named && u32(at) == *wanted)) {
                return u32(at + 4);
            }
        }
        return std::nullopt;
    };
    const auto by_type = entry(root, type);
    if (!by_type || !(*by_type & kSubdirectoryBit)) {
        return std::nullopt;
    }
    const auto by_id = entry(root + (*by_type & ~kSubdirectoryBit), id);
    if (!by_id || !(*by_id & kSubdirectoryBit)) {
        return std::nullopt;
    }
    const auto by_language = entry(root + (*by_id & ~kSubdirectoryBit), std::nullopt);
    if (!by_language || (*by_language & kSubdirectoryBit)) {
        return std::nullopt;
    }
    // Directory offsets count from the resource root, but the data entry they lead to stores an
    // RVA, which needs offset_of.
    const std::size_t data = root + *by_language;
    return bytes_.substr(offset_of(u32(data)), u32(data + 4));
}
