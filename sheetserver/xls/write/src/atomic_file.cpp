#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sheetserver::xls {

namespace {

std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

model::Error failure(const std::string& path, const std::string& step, int error_number) {
    return model::Error{"cannot save \"" + path + "\": " + step + ": " + std::strerror(error_number)};
}

// Removes the temporary unless it was renamed into place.
class TemporaryFile {
  public:
    TemporaryFile(int descriptor, std::string path) : m_descriptor(descriptor), m_path(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        close_descriptor();
        if (!m_kept)
            ::unlink(m_path.c_str());
    }
    int descriptor() const { return m_descriptor; }
    const std::string& path() const { return m_path; }
    int close_descriptor() {
        int result = 0;
        if (m_descriptor >= 0)
            result = ::close(m_descriptor);
        m_descriptor = -1;
        return result;
    }
    void keep() { m_kept = true; }

  private:
    int m_descriptor;
    std::string m_path;
    bool m_kept = false;
};

} // namespace

model::Status replace_file(const std::string& path, std::span<const std::uint8_t> bytes,
                           const WriteCall& write_call) {
    if (path.empty())
        return model::Error{"cannot save: the file name is empty"};
    if (path.back() == '/')
        return model::Error{"cannot save \"" + path + "\": the name is a folder, not a file"};
    // A symbolic link stays a link: the file it points to is the one replaced.
    std::string target = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return failure(path, "cannot follow the symbolic link", errno);
        target = resolved;
        std::free(resolved);
    }
    std::string folder = folder_of(target);

    // A new name each try; O_EXCL makes sure no file of anybody else's is taken over. The mode
    // 0666 lets the umask decide, as for any new file; an existing target keeps its own mode.
    int descriptor = -1;
    std::string temporary_path;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.%d.tmp", static_cast<long>(::getpid()), counter++,
                      attempt);
        temporary_path = folder + "/." + name_of(target) + suffix;
        descriptor = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0)
        return failure(path, "cannot create a temporary file in \"" + folder + "\"", errno);
    TemporaryFile temporary(descriptor, temporary_path);

    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(descriptor, existing.st_mode & 07777) != 0)
        return failure(path, "cannot give the temporary file the permissions of the old file", errno);

    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write_call ? write_call(descriptor, bytes.data() + done, bytes.size() - done)
                                   : ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return failure(path, "cannot write the temporary file \"" + temporary.path() + "\"",
                           wrote < 0 ? errno : EIO);
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(descriptor) != 0)
        return failure(path, "cannot flush the temporary file to disk", errno);
    if (temporary.close_descriptor() != 0)
        return failure(path, "cannot close the temporary file", errno);
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        return failure(path, "cannot rename the temporary file into place", errno);
    temporary.keep();
    return {};
}

} // namespace sheetserver::xls
