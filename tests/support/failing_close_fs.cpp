// A FUSE file system whose files take every write and fail at their close, as NFS or a FUSE
// file system reports a write that the server refused later: failing-close-fs MOUNTPOINT runs
// in the foreground until it is unmounted. Files hold nothing; each has size 0.

#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>

namespace {

std::set<std::string> files;

int getattr(const char* path, struct stat* status, fuse_file_info* /*file*/) {
    *status = {};
    if (std::strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0777;
        status->st_nlink = 2;
        return 0;
    }
    if (files.count(path) == 0) {
        return -ENOENT;
    }
    status->st_mode = S_IFREG | 0666;
    status->st_nlink = 1;
    return 0;
}

int create(const char* path, mode_t /*mode*/, fuse_file_info* /*file*/) {
    files.insert(path);
    return 0;
}

int open(const char* path, fuse_file_info* /*file*/) { return files.count(path) != 0 ? 0 : -ENOENT; }

int truncate(const char* /*path*/, off_t /*size*/, fuse_file_info* /*file*/) { return 0; }

int write(const char* /*path*/, const char* /*bytes*/, size_t size, off_t /*offset*/, fuse_file_info* /*file*/) {
    return static_cast<int>(size);
}

// Every close of a file fails.
int flush(const char* /*path*/, fuse_file_info* /*file*/) { return -EIO; }

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 64;
    }
    fuse_operations operations{};
    operations.getattr = getattr;
    operations.create = create;
    operations.open = open;
    operations.truncate = truncate;
    operations.write = write;
    operations.flush = flush;
    char* arguments[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), argv[1], nullptr};
    return fuse_main(4, arguments, &operations, nullptr);
}
