// The drive box, the folder list and the file list.
#include "vcl/file_ctrls.h"
#include "vcl/application.h"
#include "vcl/buttons.h"
#include "vcl/forms.h"

#include <QIcon>
#include <QPixmap>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vcl {

namespace {

// The mount table is small; a bigger one is cut rather than read without end.
constexpr std::streamsize k_mount_table_limit = 1 << 20;

std::string read_mount_table() {
    std::ifstream file("/proc/self/mounts");
    std::string text(static_cast<size_t>(k_mount_table_limit), '\0');
    file.read(text.data(), k_mount_table_limit);
    text.resize(static_cast<size_t>(file.gcount()));
    return text;
}

std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

std::string current_directory() {
    std::string buffer(PATH_MAX, '\0');
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return "/";
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

[[noreturn]] void fail_folder(const std::string& folder, int error) {
    throw EInOutError("Cannot read the folder \"" + folder + "\": " + std::strerror(error));
}

std::string canonical_folder(const std::string& folder) {
    if (folder.empty())
        fail_folder(folder, ENOENT);
    char* resolved = realpath(folder.c_str(), nullptr);
    if (resolved == nullptr)
        fail_folder(folder, errno);
    std::string path(resolved);
    std::free(resolved);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        fail_folder(folder, errno);
    if (!S_ISDIR(info.st_mode))
        fail_folder(folder, ENOTDIR);
    return path;
}

std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

enum class Want { Folders, Files };

// The visible entries of a folder of the one kind; hidden ones (a leading dot) are left out.
std::vector<std::string> read_entries(const std::string& folder, Want want) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        fail_folder(folder, errno);
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string name = entry->d_name;
        struct stat info {};
        if (stat(join(folder, name).c_str(), &info) != 0)
            continue; // a dangling link or an entry gone meanwhile
        if (want == Want::Folders ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))
            names.push_back(std::move(name));
    }
    closedir(dir);
    sort_names(names);
    return names;
}

void size_items(QListWidget& list, int height) {
    for (int i = 0; i < list.count(); ++i)
        list.item(i)->setSizeHint(QSize(0, scaled(height)));
}

} // namespace

// ---- drive box -------------------------------------------------------------------------------

TDriveComboBox::TDriveComboBox(TForm* owner)
    : QComboBox(owner), TControl(this, owner, TabStop::Yes),
      Drive([this] { return currentIndex() < 0 ? std::string("/") : Items->Strings[currentIndex()]; },
            [this](const std::string& drive) {
                int index = Items->IndexOf(drive);
                if (index < 0)
                    throw EInOutError("\"" + drive + "\" is not a mounted drive");
                choose(index, true);
            }),
      DirList([this] { return m_dir_list; },
              [this](TDirectoryListBox* const& list) {
                  m_dir_list = list;
                  if (list) {
                      list->set_drive_box(this);
                      follow(list->Directory);
                  }
              }),
      Items(new TStrings), m_items(Items) {
    QObject::connect(this, &QComboBox::activated,
                     [this](int index) { Application->run_handler([this, index] { choose(index, true); }); });
    Update();
    follow(current_directory());
    Width = 145;
    Height = 19;
}

void TDriveComboBox::Update() {
    std::string chosen = currentIndex() < 0 ? std::string() : Items->Strings[currentIndex()];
    Items->Assign(choose_drives(parse_mount_points(read_mount_table()), home_folder()));
    m_following = true;
    clear();
    for (const auto& drive : Items->texts())
        addItem(to_qstring(drive));
    setCurrentIndex(std::max(0, Items->IndexOf(chosen)));
    m_following = false;
}

void TDriveComboBox::follow(const std::string& folder) {
    m_following = true;
    setCurrentIndex(std::max(0, Items->IndexOf(drive_of(Items->texts(), folder))));
    m_following = false;
}

void TDriveComboBox::choose(int index, bool open) {
    if (index < 0 || index >= Items->Count)
        return;
    setCurrentIndex(index);
    if (open && m_dir_list != nullptr && !m_following)
        m_dir_list->Directory = Items->Strings[index];
    if (OnChange)
        OnChange(this);
}

// ---- folder list -----------------------------------------------------------------------------

TDirectoryListBox::TDirectoryListBox(TForm* owner)
    : QListWidget(owner), TControl(this, owner, TabStop::Yes, clWindow),
      Directory([this] { return m_directory; }, [this](const std::string& folder) { read(folder); }),
      FileList([this] { return m_file_list; },
               [this](TFileListBox* const& list) {
                   m_file_list = list;
                   if (list)
                       list->Directory = m_directory;
               }),
      ItemHeight([this] { return m_item_height; },
                 [this](const int& height) {
                     m_item_height = height;
                     size_items(*this, height);
                 }),
      Items(new TStrings), m_items(Items) {
    QObject::connect(this, &QListWidget::itemActivated, [this](QListWidgetItem* item) {
        int index = row(item);
        Application->run_handler([this, index] { OpenItem(index); });
    });
    // A current directory that cannot be read (removed meanwhile) leaves the list at the root.
    try {
        read(current_directory());
    } catch (const EInOutError&) {
        read("/");
    }
    Width = 145;
    Height = 97;
}

std::string TDirectoryListBox::GetItemPath(int index) const {
    if (index < 0 || index >= static_cast<int>(m_paths.size()))
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return m_paths[static_cast<size_t>(index)];
}

void TDirectoryListBox::OpenItem(int index) {
    Directory = GetItemPath(index);
}

void TDirectoryListBox::Update() {
    read(m_directory);
}

void TDirectoryListBox::read(const std::string& folder) {
    std::string path = canonical_folder(folder);
    std::vector<std::string> children = read_entries(path, Want::Folders);
    // Reading a folder makes it the current directory; the run log is written there.
    if (chdir(path.c_str()) != 0)
        fail_folder(path, errno);

    std::vector<std::string> texts{"/"};
    m_paths = {"/"};
    for (size_t start = 1; start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        texts.push_back(path.substr(start, end - start));
        m_paths.push_back(path.substr(0, end));
        start = end + 1;
    }
    m_current = static_cast<int>(texts.size()) - 1;
    for (const auto& child : children) {
        texts.push_back(child);
        m_paths.push_back(join(path, child));
    }
    m_directory = path;
    Items->Assign(texts);

    clear();
    for (size_t i = 0; i < texts.size(); ++i) {
        // Ancestors indent by depth, sub-folders one step deeper than the current folder.
        int depth = static_cast<int>(i) <= m_current ? static_cast<int>(i) : m_current + 1;
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + to_qstring(texts[i]), this);
        item->setSizeHint(QSize(0, scaled(m_item_height)));
    }
    setCurrentRow(m_current);

    if (m_file_list != nullptr)
        m_file_list->Directory = m_directory;
    if (m_drive_box != nullptr)
        m_drive_box->follow(m_directory);
    if (OnChange)
        OnChange(this);
}

// ---- file list -------------------------------------------------------------------------------

TFileListBox::TFileListBox(TForm* owner)
    : QListWidget(owner), TControl(this, owner, TabStop::Yes, clWindow),
      Mask([this] { return m_mask; }, [this](const std::string& mask) { read(m_directory, mask); }),
      Directory([this] { return m_directory; }, [this](const std::string& folder) { read(folder, m_mask); }),
      ItemIndex([this] { return currentRow(); },
                [this](const int& index) {
                    if (index < -1 || index >= count())
                        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
                    setCurrentRow(index);
                    if (index >= 0)
                        scrollToItem(item(index));
                }),
      ShowGlyphs([this] { return m_show_glyphs; },
                 [this](const bool& on) {
                     m_show_glyphs = on;
                     show_items();
                 }),
      ItemHeight([this] { return m_item_height; },
                 [this](const int& height) {
                     m_item_height = height;
                     size_items(*this, height);
                 }),
      Items(new TStrings([this] {
          if (!m_filling)
              show_items();
      })),
      FileName([this] {
          int index = currentRow();
          return index < 0 || index >= Items->Count ? std::string()
                                                    : join(m_directory, Items->Strings[index]);
      }),
      m_items(Items) {
    QObject::connect(this, &QListWidget::currentRowChanged, [this] {
        if (OnChange && !m_filling)
            Application->run_handler([this] { OnChange(this); });
    });
    setIconSize(QSize(scaled(16), scaled(16)));
    try {
        read(current_directory(), m_mask);
    } catch (const EInOutError&) {
        // Empty until a folder that can be read is set.
    }
    Width = 145;
    Height = 97;
}

void TFileListBox::Update() {
    read(m_directory, m_mask);
}

void TFileListBox::read(const std::string& folder, const std::string& mask) {
    std::string path = canonical_folder(folder);
    std::vector<std::string> names;
    for (auto& name : read_entries(path, Want::Files))
        if (matches_mask(name, mask))
            names.push_back(std::move(name));
    m_directory = path;
    m_mask = mask;
    m_filling = true;
    Items->Assign(std::move(names));
    show_items();
    m_filling = false;
}

void TFileListBox::show_items() {
    bool filling = std::exchange(m_filling, true);
    clear();
    QIcon icon = m_show_glyphs ? QIcon(QPixmap::fromImage(file_glyph())) : QIcon();
    for (const auto& name : Items->texts()) {
        auto* item = new QListWidgetItem(icon, to_qstring(name), this);
        item->setSizeHint(QSize(0, scaled(m_item_height)));
    }
    setCurrentRow(-1);
    m_filling = filling;
}

} // namespace vcl
