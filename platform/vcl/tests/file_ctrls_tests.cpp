/*
 * Tests the functions that read mount points, choose drives and match masks on fixed text, then
 * the list controls on a real scratch folder. The controls form a chain: a drive box opens its
 * drive in the folder list, and the folder list makes the folder current and refills its file
 * list. A link has to be set before a change can travel along it. The current directory belongs to
 * the whole process, so the fixture saves it before each test and puts it back afterwards.
 */
#include "fixture.h"

#include <scratch_folder.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace vcl;

namespace {

TEST(MountTableTest, mount_points_are_read_with_their_escapes_decoded) {
    // The mount point is the second field. \040 is octal for 32, a blank. Lines with fewer than
    // two fields or a relative mount point are skipped, and the last line counts although no
    // newline ends it.
    const char* table = "sysfs /sys sysfs rw 0 0\n"
                        "/dev/sda1 / ext4 rw 0 0\n"
                        "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
                        "broken-line-without-fields\n"
                        "\n"
                        "x relative ext4 rw 0 0\n"
                        "/dev/sdc1 /home ext4 rw 0 0";
    EXPECT_EQ(parse_mount_points(table),
              (std::vector<std::string>{"/sys", "/", "/media/usb stick", "/home"}));

    // Escapes cut short, out of range or of a NUL are kept as they stand.
    const std::pair<const char*, const char*> odd[] = {
        {"d /cut\\04", "/cut\\04"},      {"d /big\\999 x", "/big\\999"}, {"d /nul\\000 x", "/nul\\000"},
        {"d /tab\\011in x", "/tab\tin"}, {"d /end\\", "/end\\"},
    };
    // Three octal digits are needed: \011 is 9, a tab, and is decoded, while \04 is too short and
    // 9 is no octal digit.
    for (const auto& [line, point] : odd)
        EXPECT_EQ(parse_mount_points(line), std::vector<std::string>{point}) << line;
}

TEST(MountTableTest, drives_are_the_root_the_home_file_system_and_removable_media) {
    // Holds system mounts, the bare parents /media and /mnt, and /media/usb twice; none of these
    // may add an entry to the result.
    const std::vector<std::string> points = {
        "/",      "/proc", "/sys",      "/run/lock",           "/home",       "/home/ann", "/media/usb",
        "/media", "/mnt",  "/mnt/disk", "/run/media/ann/CARD", "/run/user/0", "/media/usb"};
    struct Case {
        const char* home;
        std::vector<std::string> drives;
    };
    // The home entry is the deepest mount point that holds the home folder: /home/ann for ann,
    // /home for bob. For /root that is the root, which is listed already, and an empty home adds
    // nothing.
    const Case cases[] = {
        {"/home/ann", {"/", "/home/ann", "/media/usb", "/mnt/disk", "/run/media/ann/CARD"}},
        {"/home/bob", {"/", "/home", "/media/usb", "/mnt/disk", "/run/media/ann/CARD"}},
        {"/root", {"/", "/media/usb", "/mnt/disk", "/run/media/ann/CARD"}},
        {"", {"/", "/media/usb", "/mnt/disk", "/run/media/ann/CARD"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_drives(points, c.home), c.drives) << c.home;

    const std::vector<std::string> drives = {"/", "/home", "/media/usb"};
    // Both / and /home hold this folder; the longer one wins.
    EXPECT_EQ(drive_of(drives, "/home/bob/books"), "/home");
    EXPECT_EQ(drive_of(drives, "/homework"), "/") << "a drive holds whole folder names only";
    EXPECT_EQ(drive_of(drives, "/media/usb"), "/media/usb");
}

TEST(MaskTest, masks_match_whole_names_without_regard_to_case) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    // A ? stands for exactly one character, *.* also takes names without a dot, and brackets are
    // ordinary characters. Semicolons separate alternatives, blanks after them are ignored, and an
    // empty mask matches nothing.
    const Case cases[] = {
        {"a.xls", "*.xls", true},
        {"A.XLS", "*.xls", true},
        {"a.xlsx", "*.xls", false},
        {"a.xls.bak", "*.xls", false},
        {".xls", "*.xls", true},
        {"notes", "*.*", true},
        {"b.xlt", "*.xls;*.xlt", true},
        {"b.txt", "*.xls; *.xlt", false},
        {"b.xlt", "*.xls; *.xlt", true},
        {"book1.xls", "book?.xls", true},
        {"book12.xls", "book?.xls", false},
        {"[a].xls", "[a].xls", true},
        {"x", "", false},
        {"x", ";;", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches_mask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

class FileControlsTest : public ApplicationTest {
  protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        // Taken before any folder list can change the current directory.
        m_previous_folder = fs::current_path();
        for (const char* file :
             {"b.xls", "A.XLS", "c.xlsx", ".hidden.xls", "notes.txt", "Журнал.xls", "a2.xls"})
            std::ofstream(m_folder / file) << "x";
        // The folder sub.xls fits the mask *.xls by name, so it shows that a file list leaves
        // folders out.
        for (const char* folder : {"sub.xls", "Beta", "alpha", ".cache"})
            fs::create_directory(m_folder / folder);
        fs::create_symlink(m_folder / "b.xls", m_folder / "link.xls");
        // Points to nothing and must stay out of the list, unlike link.xls, which leads to a real
        // file.
        fs::create_symlink(m_folder / "gone", m_folder / "dangling.xls");
    }
    void TearDown() override {
        // Done while m_folder still exists: members are destroyed after TearDown, and the process
        // should have left the folder by then.
        fs::current_path(m_previous_folder);
        ApplicationTest::TearDown();
    }

    test_support::ScratchFolder m_folder{"filectrls"};
    fs::path m_previous_folder;
};

TEST_F(FileControlsTest, file_list_shows_matching_visible_files_sorted_without_regard_to_case) {
    TForm form;
    TFileListBox files(&form);
    files.ShowGlyphs = true;
    files.Mask = "*.xls";
    files.Directory = m_folder.string();
    // Of the seven files the mask drops c.xlsx and notes.txt, and .hidden.xls is not visible. The
    // four left and link.xls make five. A.XLS precedes a2.xls because a dot sorts before a digit.
    EXPECT_EQ(files.Items->texts(),
              (std::vector<std::string>{"A.XLS", "a2.xls", "b.xls", "link.xls", "Журнал.xls"}));
    ASSERT_EQ(files.count(), 5);
    EXPECT_FALSE(files.item(0)->icon().isNull()) << "a small picture before each name";
    EXPECT_EQ(files.ItemIndex, -1);
    files.ItemIndex = 4;
    EXPECT_EQ(files.currentRow(), 4);
    EXPECT_EQ(files.FileName, (m_folder / "Журнал.xls").string());
    // Five names have the indexes 0 to 4, so 5 is the first one out of range.
    EXPECT_THROW(files.ItemIndex = 5, EListError);
    EXPECT_THROW(files.Items->Strings[5], EListError);
    EXPECT_EQ(files.Items->Strings[0], "A.XLS");

    std::ofstream(m_folder / "new.xls") << "x";
    EXPECT_EQ(files.Items->Count, 5) << "the list is the folder as it was read";
    files.Update();
    EXPECT_EQ(files.Items->Count, 6);
}

TEST_F(FileControlsTest, folder_list_reads_a_folder_makes_it_current_and_refills_its_file_list) {
    TForm form;
    TDirectoryListBox folders(&form);
    TFileListBox files(&form);
    files.Mask = "*.xls";
    EXPECT_EQ(folders.Directory, fs::current_path().string()) << "starts at the current directory";
    // Linked before the folder is chosen, so that the assignment below also fills the file list.
    folders.FileList = &files;
    folders.Directory = m_folder.string();

    EXPECT_EQ(fs::current_path(), m_folder.path());
    EXPECT_EQ(files.Directory, m_folder.string());
    EXPECT_EQ(files.Items->Count, 5);

    // From the root down to the folder, then its visible sub-folders.
    std::vector<std::string> expected{"/"};
    // relative_path leaves out the root, which is in the list already. For /tmp/x the entries
    // would be /, tmp and x.
    for (const auto& part : m_folder.path().relative_path())
        expected.push_back(part.string());
    // The row of the folder itself; its sub-folders follow, so alpha is at own + 1 and Beta at own
    // + 2.
    size_t own = expected.size() - 1;
    for (const char* child : {"alpha", "Beta", "sub.xls"})
        expected.push_back(child);
    EXPECT_EQ(folders.Items->texts(), expected);
    EXPECT_EQ(folders.currentRow(), static_cast<int>(own));

    folders.OpenItem(static_cast<int>(own) + 2); // Beta
    EXPECT_EQ(folders.Directory, (m_folder / "Beta").string());
    EXPECT_EQ(fs::current_path(), m_folder / "Beta");
    EXPECT_EQ(files.Items->Count, 0);

    folders.OpenItem(0);
    EXPECT_EQ(folders.Directory, "/") << "only the root ends in a slash";
    EXPECT_EQ(fs::current_path(), fs::path("/"));
}

TEST_F(FileControlsTest, folder_that_cannot_be_read_changes_nothing) {
    TForm form;
    TDirectoryListBox folders(&form);
    TFileListBox files(&form);
    folders.FileList = &files;
    folders.Directory = m_folder.string();
    // A missing folder, a plain file and an empty name: each must be refused before the list, its
    // file list or the current directory changes.
    for (std::string bad :
         {(m_folder / "missing").string(), (m_folder / "notes.txt").string(), std::string()}) {
        EXPECT_THROW(folders.Directory = bad, EInOutError) << bad;
        EXPECT_THROW(files.Directory = bad, EInOutError) << bad;
        EXPECT_EQ(folders.Directory, m_folder.string());
        EXPECT_EQ(files.Directory, m_folder.string());
        EXPECT_EQ(fs::current_path(), m_folder.path());
    }
}

TEST_F(FileControlsTest, drive_box_lists_the_root_first_and_opens_a_drive_in_its_folder_list) {
    TForm form;
    TDriveComboBox drives(&form);
    TDirectoryListBox folders(&form);
    ASSERT_GE(drives.Items->Count, 1);
    EXPECT_EQ(drives.Items->Strings[0], "/");
    folders.Directory = m_folder.string();
    drives.DirList = &folders;
    // Linking alone brings the drive box in line with the folder list, which already had its
    // folder.
    EXPECT_EQ(drives.Drive, drive_of(drives.Items->texts(), m_folder.string()));
    drives.Drive = "/";
    EXPECT_EQ(folders.Directory, "/");
    EXPECT_EQ(fs::current_path(), fs::path("/"));
    // Not one of the listed drives, so it is refused.
    EXPECT_THROW(drives.Drive = "/no/such/drive", EInOutError);
}

} // namespace
