/*
 * Maps a whole regular file read-only. open drops any earlier mapping first, close unmaps it, and
 * populate asks the kernel to bring the pages in ahead of use.
 */
#include "core/MappedFile.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>

#include "core/FilePath.h"

namespace VantorEngine {

MappedFile::~MappedFile() { close(); }

void MappedFile::close() {
    if (_data) munmap(_data, _size);
    _data = nullptr;
    _size = 0;
}

bool MappedFile::open(const std::string& path) {
    close();
    std::FILE* file = openFile(path, "rb");
    if (!file) return false;
    struct stat status;
    // Only regular, non-empty files are mapped; mmap cannot map zero bytes.
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        // A private read-only mapping, so nothing is ever written back to the file.
        void* data = mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_PRIVATE, fileno(file), 0);
        if (data != MAP_FAILED) {
            _data = data;
            _size = size_t(status.st_size);
        }
    }
    // The mapping stays valid once the file is closed.
    std::fclose(file);
    return _data != nullptr;
}

void MappedFile::populate() {
    if (!_data) return;
#ifdef MADV_POPULATE_READ
    // MADV_POPULATE_READ is used where it is defined. If it is absent or the call fails, the
    // weaker MADV_WILLNEED hint is used instead.
    if (madvise(_data, _size, MADV_POPULATE_READ) == 0) return;
#endif
    madvise(_data, _size, MADV_WILLNEED);
}

}  // namespace VantorEngine
