#include "moved_image.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Field offsets of the PE32 format (Microsoft's "PE Format").
constexpr std::size_t kNewHeaderPointer = 0x3c;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::size_t kTimeStampField = 4;             // in the COFF header
constexpr std::size_t kImageBaseField = 28;            // in the optional header
constexpr std::size_t kCheckSumField = 64;             // in the optional header
constexpr std::size_t kBaseRelocationDirectory = 136;  // data directory 5, in the optional header
constexpr unsigned kFixupAbsolute = 0;                 // padding
constexpr unsigned kFixupHighLow = 3;                  // the whole 32 bits

std::uint32_t read32(const Bytes &bytes, std::size_t at)
{
    if (at + 4 > bytes.size()) {
        throw std::runtime_error("image ends inside a field at " + std::to_string(at));
    }
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t read16(const Bytes &bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(read32(bytes, at) & 0xffff);
}

void write32(Bytes &bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
    }
}

struct Section {
    std::uint32_t address;  // relative to the image base
    std::uint32_t size;     // in the file
    std::uint32_t file_offset;
};

std::size_t file_offset_of(const std::vector<Section> &sections, std::uint32_t address)
{
    for (const Section &section : sections) {
        if (address >= section.address && address - section.address < section.size) {
            return section.file_offset + (address - section.address);
        }
    }
    throw std::runtime_error("address " + std::to_string(address) + " is in no section of the file");
}

}  // namespace

std::vector<unsigned char> read_image(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ImageLayout image_layout(const Bytes &image)
{
    const std::size_t pe = read32(image, kNewHeaderPointer);
    if (read32(image, pe) != 0x00004550) {
        throw std::runtime_error("not a PE image");
    }
    const std::size_t coff = pe + 4;
    const std::size_t optional = coff + kCoffHeaderSize;
    if (read16(image, optional) != kPe32Magic) {
        throw std::runtime_error("not a 32-bit (PE32) image");
    }
    std::vector<Section> sections;
    const std::size_t section_table = optional + read16(image, coff + 16);
    for (std::size_t i = 0; i < read16(image, coff + 2); ++i) {
        const std::size_t header = section_table + i * kSectionHeaderSize;
        sections.push_back(
            {read32(image, header + 12), read32(image, header + 16), read32(image, header + 20)});
    }

    ImageLayout layout{coff + kTimeStampField, optional + kCheckSumField, optional + kImageBaseField, {}};
    const std::uint32_t relocations = read32(image, optional + kBaseRelocationDirectory);
    const std::uint32_t relocations_size = read32(image, optional + kBaseRelocationDirectory + 4);
    std::size_t block = file_offset_of(sections, relocations);
    const std::size_t end = block + relocations_size;
    while (block < end) {
        const std::uint32_t page = read32(image, block);
        const std::uint32_t block_size = read32(image, block + 4);
        if (block_size < 8) {
            throw std::runtime_error("a base relocation block of " + std::to_string(block_size) + " bytes");
        }
        for (std::size_t entry = block + 8; entry < block + block_size; entry += 2) {
            const unsigned fixup = read16(image, entry);
            const unsigned kind = fixup >> 12;
            if (kind == kFixupHighLow) {
                layout.fixups.push_back(file_offset_of(sections, page + (fixup & 0xfff)));
            } else if (kind != kFixupAbsolute) {
                throw std::runtime_error("a fixup of kind " + std::to_string(kind) + ", not HIGHLOW");
            }
        }
        block += block_size;
    }
    return layout;
}

std::size_t write_moved_image(const std::string &from, const std::string &to, std::uint32_t new_base)
{
    Bytes image = read_image(from);
    const ImageLayout layout = image_layout(image);
    const std::uint32_t delta = new_base - read32(image, layout.image_base);
    for (const std::size_t at : layout.fixups) {
        write32(image, at, read32(image, at) + delta);
    }
    write32(image, layout.image_base, new_base);

    std::ofstream out(to, std::ios::binary);
    out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + to);
    }
    return layout.fixups.size();
}
