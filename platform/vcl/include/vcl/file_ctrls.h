// The drive box, the folder list and the file list, linked so that choosing a drive or a folder
// refills the lists at once.
//
// Paths use "/". The "drives" are mounted file systems: the root, the file system of the home
// folder, and removable media (mounted under /media, /run/media or /mnt).
#pragma once

#include "vcl/controls.h"
#include "vcl/std_ctrls.h"

#include <QComboBox>
#include <QListWidget>

#include <string>
#include <string_view>
#include <vector>

namespace vcl {

class TForm;
class TDirectoryListBox;
class TFileListBox;

// The mount points listed in text of the form of /proc/self/mounts, in order, with its octal
// escapes (\040 for a space) decoded. Lines that do not hold a device and an absolute mount
// point are skipped.
std::vector<std::string> parse_mount_points(std::string_view mounts);
// The drives among them: "/" first, then the mount point that holds `home` (when not "/"), then
// removable media, each once.
std::vector<std::string> choose_drives(const std::vector<std::string>& mountPoints, const std::string& home);
// The drive of `folder`: the longest drive that contains it, or "/" .
std::string drive_of(const std::vector<std::string>& drives, const std::string& folder);
// Whether a file name matches a mask such as "*.xls" or "*.xls;*.xlt": "*" any run, "?" one
// character, letter case ignored; "*.*" matches every name.
bool matches_mask(std::string_view name, std::string_view mask);
// Names sorted as the lists show them: without regard to letter case, ties by their bytes.
void sort_names(std::vector<std::string>& names);

class TDriveComboBox : public QComboBox, public TControl {
  public:
    explicit TDriveComboBox(TForm* owner);

    // The mount point of the chosen drive; setting it opens that drive in the linked folder list.
    Property<std::string> Drive;
    // The folder list that follows this box.
    Property<TDirectoryListBox*> DirList;
    TStrings* const Items;
    TNotifyEvent OnChange;

    // Re-reads the mounted file systems.
    void Update();
    // Chooses the drive that holds `folder`, without opening it (the folder list calls this).
    void follow(const std::string& folder);

  private:
    void choose(int index, bool open);

    std::unique_ptr<TStrings> m_items;
    TDirectoryListBox* m_dir_list = nullptr;
    bool m_following = false;
};

class TDirectoryListBox : public QListWidget, public TControl {
  public:
    explicit TDirectoryListBox(TForm* owner);

    // The current folder as a full path, ending in "/" only at the root. Setting it reads the
    // folder, makes it the process's current directory and refills the linked file list;
    // EInOutError (nothing changed) when it cannot be read.
    Property<std::string> Directory;
    // The file list that shows the files of this folder.
    Property<TFileListBox*> FileList;
    Property<int> ItemHeight;
    // The entries: the folders from the root down to the current one, then its sub-folders.
    TStrings* const Items;
    TNotifyEvent OnChange;

    // The full path of entry i (EListError outside the list).
    std::string GetItemPath(int index) const;
    // Opens entry i, as a double click does.
    void OpenItem(int index);
    // Reads the current folder again.
    void Update();

    // Kept by the drive box.
    void set_drive_box(TDriveComboBox* box) { m_drive_box = box; }

  private:
    void read(const std::string& folder);

    std::unique_ptr<TStrings> m_items;
    std::string m_directory;
    std::vector<std::string> m_paths; // full path of each entry
    int m_current = 0;                // the entry of the current folder
    int m_item_height = 16;
    TFileListBox* m_file_list = nullptr;
    TDriveComboBox* m_drive_box = nullptr;
};

class TFileListBox : public QListWidget, public TControl {
  public:
    explicit TFileListBox(TForm* owner);

    // The names shown: files only (no folders), no hidden files, matching the mask, sorted by
    // name without regard to letter case.
    Property<std::string> Mask;
    // The folder whose files are listed; setting it reads the folder (EInOutError when it
    // cannot be read, nothing changed).
    Property<std::string> Directory;
    // The selected entry, -1 for none; EListError outside the list.
    Property<int> ItemIndex;
    // A small picture before each name.
    Property<bool> ShowGlyphs;
    Property<int> ItemHeight;
    // The entries: file names without folder.
    TStrings* const Items;
    // The full path of the selected file, empty when none is selected.
    ReadOnlyProperty<std::string> FileName;
    TNotifyEvent OnChange;

    // Reads the folder again.
    void Update();

  private:
    void read(const std::string& folder, const std::string& mask);
    void show_items();

    std::unique_ptr<TStrings> m_items;
    std::string m_directory;
    std::string m_mask = "*.*";
    bool m_show_glyphs = false;
    int m_item_height = 16;
    bool m_filling = false;
};

} // namespace vcl
