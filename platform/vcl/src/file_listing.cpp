// Reading mount tables and folders for the drive box, the folder list and the file list.
#include "vcl/file_ctrls.h"

#include <QString>

#include <algorithm>

namespace vcl {

namespace {

// One field of a mount table, its octal escapes ("\040") decoded.
std::string decode_field(std::string_view field) {
    std::string decoded;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            auto digit = [&](size_t at) { return field[at] >= '0' && field[at] <= '7'; };
            if (digit(i + 1) && digit(i + 2) && digit(i + 3)) {
                int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
                if (value > 0 && value < 256) {
                    decoded += static_cast<char>(value);
                    i += 3;
                    continue;
                }
            }
        }
        decoded += field[i];
    }
    return decoded;
}

bool is_under(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

bool is_removable_media(const std::string& mountPoint) {
    for (const char* base : {"/media", "/run/media", "/mnt"})
        if (is_under(mountPoint, base) && mountPoint != base)
            return true;
    return false;
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool match_one(std::string_view name, std::string_view pattern) {
    // Iterative wildcard match with one remembered star.
    size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

std::vector<std::string> parse_mount_points(std::string_view mounts) {
    std::vector<std::string> points;
    while (!mounts.empty()) {
        size_t end = mounts.find('\n');
        std::string_view line = mounts.substr(0, end);
        mounts = end == std::string_view::npos ? std::string_view() : mounts.substr(end + 1);
        size_t device_end = line.find(' ');
        if (device_end == 0 || device_end == std::string_view::npos)
            continue;
        std::string_view rest = line.substr(device_end + 1);
        std::string point = decode_field(rest.substr(0, rest.find(' ')));
        if (point.empty() || point[0] != '/')
            continue;
        points.push_back(std::move(point));
    }
    return points;
}

std::vector<std::string> choose_drives(const std::vector<std::string>& mountPoints, const std::string& home) {
    std::vector<std::string> drives{"/"};
    auto add = [&drives](const std::string& point) {
        if (std::find(drives.begin(), drives.end(), point) == drives.end())
            drives.push_back(point);
    };
    if (!home.empty() && home[0] == '/') {
        std::string home_mount = "/";
        for (const auto& point : mountPoints)
            if (is_under(home, point) && point.size() > home_mount.size())
                home_mount = point;
        add(home_mount);
    }
    for (const auto& point : mountPoints)
        if (is_removable_media(point))
            add(point);
    return drives;
}

std::string drive_of(const std::vector<std::string>& drives, const std::string& folder) {
    std::string best = "/";
    for (const auto& drive : drives)
        if (is_under(folder, drive) && drive.size() > best.size())
            best = drive;
    return best;
}

bool matches_mask(std::string_view name, std::string_view mask) {
    while (true) {
        size_t end = mask.find(';');
        std::string_view pattern = mask.substr(0, end);
        while (!pattern.empty() && pattern.front() == ' ')
            pattern.remove_prefix(1);
        while (!pattern.empty() && pattern.back() == ' ')
            pattern.remove_suffix(1);
        if (!pattern.empty() && (pattern == "*.*" || match_one(name, pattern)))
            return true;
        if (end == std::string_view::npos)
            return false;
        mask.remove_prefix(end + 1);
    }
}

void sort_names(std::vector<std::string>& names) {
    std::vector<std::pair<QString, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& name : names)
        keyed.emplace_back(to_qstring(name), std::move(name));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        int order = QString::compare(a.first, b.first, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    names.clear();
    for (auto& [key, name] : keyed)
        names.push_back(std::move(name));
}

} // namespace vcl
