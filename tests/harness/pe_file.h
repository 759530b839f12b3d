// Reads what the Windows loader looks at in a PE image: the headers, the
// imported and exported names, and resources.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class PeFile {
  public:
    explicit PeFile(const std::string &path);  // throws on a file that is not a PE image

    std::uint16_t machine() const { return machine_; }
    std::uint16_t optional_magic() const { return magic_; }
    std::uint16_t subsystem() const { return subsystem_; }
    std::uint16_t dll_characteristics() const { return dll_characteristics_; }
    bool has_base_relocations() const;

    // DLL name -> the names imported from it, in table order.
    std::map<std::string, std::vector<std::string>> imports() const;
    std::vector<std::string> exports() const;
    // The data of resource type/id (first language), if present.
    std::optional<std::string> resource(std::uint32_t type, std::uint32_t id) const;

  private:
    struct Section {
        std::uint32_t virtual_address, virtual_size, raw_offset, raw_size;
    };
    struct Directory {
        std::uint32_t rva, size;
    };

    std::uint16_t u16(std::size_t offset) const;
    std::uint32_t u32(std::size_t offset) const;
    std::size_t offset_of(std::uint32_t rva) const;
    std::string string_at(std::uint32_t rva) const;
    Directory directory(std::size_t index) const;

    std::string bytes_;
    std::uint16_t machine_ = 0, magic_ = 0, subsystem_ = 0, dll_characteristics_ = 0;
    std::vector<Directory> directories_;
    std::vector<Section> sections_;
};
