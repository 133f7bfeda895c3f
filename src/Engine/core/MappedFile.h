#pragma once
// A file's bytes mapped read-only into memory: the pages the system already holds for the file,
// neither copied nor cleared, which for a dataset of hundreds of megabytes costs far less than
// reading it into fresh memory. Owns its mapping; not copyable.
#include <cstddef>
#include <string>

namespace VantorEngine {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the whole file at `path`; false when it cannot be opened or mapped, or is empty.
    bool open(const std::string& path);
    void close();
    // Has the system map every page now, reading what is not yet in memory, instead of at the
    // first access of each; advice only.
    void populate();

    const unsigned char* data() const { return static_cast<const unsigned char*>(_data); }
    size_t size() const { return _size; }

private:
    void* _data = nullptr;
    size_t _size = 0;
};

}  // namespace VantorEngine
