#include "cconfigcache.h"

#include <algorithm>
#include <ctime>

namespace {

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameStamp(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

// File time stamps come from a clock that advances in ticks of a few
// milliseconds: a change within the tick of the last one, made after the
// file was read, may leave the stamp as it was. A file whose last change
// lies more than a second before it was read cannot be changed unnoticed.
bool IsSettled(const struct stat& stamp, const timespec& readAt) {
    const time_t changed = std::max(stamp.st_mtim.tv_sec, stamp.st_ctim.tv_sec);
    return changed + 1 < readAt.tv_sec;
}

}  // namespace

const CIniFile& CConfigCache::Get(const CMyStr& path) {
    Entry& entry = m_entries[path.c_str()];
    struct stat now = {};
    const bool exists = stat(path, &now) == 0;
    if (entry.config != nullptr && entry.settled && exists && SameStamp(entry.stamp, now))
        return *entry.config;
    timespec readAt;
    clock_gettime(CLOCK_REALTIME, &readAt);
    entry.config = std::make_unique<CIniFile>(path);
    entry.stamp = now;
    entry.settled = exists && !entry.config->IsUnreadable() && IsSettled(now, readAt);
    return *entry.config;
}
