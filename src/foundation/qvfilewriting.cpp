/*
 * Writes a whole file by first writing path + ".part", then renaming it over path.
 */
#include "foundation/qvfilewriting.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

bool QvWriteFileWhole(const std::string& path, const std::string& text, std::string& error) {
    const std::string temporary = path + ".part";
    {
        // trunc empties any .part left over from an earlier failed write.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (file)
            file << text;
        // Flushing before the check makes a buffered write error show in the stream state. On
        // failure the part file is deleted.
        file.flush();
        if (!file) {
            error = std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
