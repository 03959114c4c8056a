// TForm1: window creation, Start, the tick, the pass, the file step, the wait, the completion,
// pause and resume, and closing.
#include "Unit1.h"

#include "library_binding.h"
#include "program_icon.h"
#include "program_texts.h"
#include "run_log.h"

#include "winapi/messages.h"
#include "winapi/spooler.h"

#include <QIcon>
#include <QPixmap>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

using namespace vcl;
namespace texts = sheetpress::texts;

TForm1* Form1 = nullptr;

namespace {

constexpr std::int32_t k_break_seconds = 601;
constexpr int k_wait_base_milliseconds = 3000;
constexpr int k_bytes_per_wait_millisecond = 64;

// Marks a flag for as long as a scope runs, whichever way the scope is left.
class FlagScope {
  public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& m_flag;
};

// The size of the file in bytes, or -1 when it cannot be opened for reading.
long long measure_file(const char* path) {
    std::FILE* file = std::fopen(path, "rbe");
    if (file == nullptr)
        return -1;
    long long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = ftello(file);
    std::fclose(file);
    return size;
}

// 3000 ms plus 1 ms per 64 bytes, the division truncating; held within what a timer takes.
int wait_for_size(long long size) {
    long long milliseconds = size / k_bytes_per_wait_millisecond + k_wait_base_milliseconds;
    return static_cast<int>(std::min<long long>(milliseconds, INT_MAX));
}

} // namespace

TForm1::TForm1() {
    build_controls();
    list_printers_and_bind();
}

TForm1::~TForm1() {
    TCloseAction action = caFree;
    FormClose(this, action);
}

void TForm1::build_controls() {
    Caption = "Sheetpress";
    SetBounds(297, 189, 479, 361);
    Color = clBtnFace;
    Font->Name = "MS Sans Serif";
    Font->Height = -11;
    SetIcon(QIcon(QPixmap::fromImage(sheetpress::program_icon(32))));
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };

    DriveComboBox1 = new TDriveComboBox(this);
    DirectoryListBox1 = new TDirectoryListBox(this);
    FileListBox1 = new TFileListBox(this);
    Label1 = new TLabel(this);
    m_Printer = new TComboBox(this);
    Label3 = new TLabel(this);
    Edit1 = new TEdit(this);
    BitBtn2 = new TBitBtn(this);
    BitBtn1 = new TBitBtn(this);
    CGauge1 = new TCGauge(this);
    Label4 = new TLabel(this);
    Label2 = new TLabel(this);
    CheckBox1 = new TCheckBox(this);
    Timer1 = new TTimer(this);
    Wait = new TTimer(this);

    DriveComboBox1->SetBounds(0, 0, 233, 19);
    DriveComboBox1->TabOrder = 0;

    DirectoryListBox1->SetBounds(0, 24, 233, 185);
    DirectoryListBox1->ItemHeight = 16;
    DirectoryListBox1->TabOrder = 1;

    FileListBox1->SetBounds(232, 24, 233, 185);
    FileListBox1->Mask = "*.xls";
    FileListBox1->ShowGlyphs = true;
    FileListBox1->ItemHeight = 16;
    FileListBox1->TabOrder = 2;

    // Linked last: the folder list then starts at the current directory and fills the file list.
    DirectoryListBox1->FileList = FileListBox1;
    DriveComboBox1->DirList = DirectoryListBox1;

    Label1->SetBounds(3, 212, 43, 13);
    Label1->Caption = texts::printer_label();

    m_Printer->SetBounds(0, 228, 249, 21);
    m_Printer->Style = csDropDownList;
    m_Printer->ItemHeight = 13;
    m_Printer->TabOrder = 3;

    Label3->SetBounds(243, 212, 128, 13);
    Label3->Caption = texts::files_per_pass_label();

    Edit1->SetBounds(250, 227, 121, 21);
    Edit1->Text = "50";
    Edit1->TabOrder = 5;

    BitBtn2->SetBounds(376, 216, 33, 33);
    BitBtn2->Glyph = pause_glyph();
    BitBtn2->TabOrder = 6;
    BitBtn2->OnClick = [this](TObject* sender) { BitBtn2Click(sender); };

    BitBtn1->SetBounds(416, 214, 35, 35);
    BitBtn1->Glyph = folder_printer_glyph();
    BitBtn1->Layout = blGlyphBottom;
    BitBtn1->Spacing = 0;
    BitBtn1->TabOrder = 4;
    BitBtn1->OnClick = [this](TObject* sender) { BitBtn1Click(sender); };

    CGauge1->SetBounds(0, 256, 465, 17);

    Label4->AutoSize = false;
    Label4->SetBounds(0, 280, 105, 13);
    Label4->Caption = "";

    Label2->AutoSize = false;
    Label2->SetBounds(128, 280, 337, 13);
    Label2->Caption = "";

    CheckBox1->SetBounds(0, 296, 129, 17);
    CheckBox1->Caption = texts::shift_borders();
    CheckBox1->Checked = false;
    CheckBox1->TabOrder = 7;

    Timer1->Enabled = false;
    Timer1->Interval = 1000;
    Timer1->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };

    Wait->Enabled = false;
    Wait->OnTimer = [this](TObject* sender) { WaitTimer(sender); };
}

void TForm1::list_printers_and_bind() {
    constexpr DWORD k_printer_kinds = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0, returned = 0;
    EnumPrintersA(k_printer_kinds, nullptr, 4, nullptr, 0, &needed, &returned);
    if (needed == 0)
        return; // no printer: nothing logged, nothing bound, no session
    auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, needed));
    if (block == nullptr)
        return;
    if (!EnumPrintersA(k_printer_kinds, nullptr, 4, block, needed, &needed, &returned)) {
        LocalFree(block);
        return;
    }
    const auto* entries = reinterpret_cast<const PRINTER_INFO_4A*>(block);
    for (DWORD i = 0; i < returned; ++i)
        m_Printer->Items->Add(entries[i].pPrinterName ? entries[i].pPrinterName : "");
    WriteLog(texts::printers_obtained().c_str());
    LocalFree(block);

    if (!LoadDll("Cellbridge.dll")) {
        MessageBoxA(nullptr, texts::binding_failed().c_str(), texts::error_caption().c_str(),
                    MB_OK | MB_ICONSTOP);
        PostQuitMessage(0);
        return;
    }
    Dll::RunExcel();
    m_Paused = false;
}

bool TForm1::library_usable() const {
    return g_hDll != nullptr && !m_Closed;
}

void TForm1::fill_buffer(const std::string& text) {
    std::memset(m_Buffer, 0, sizeof m_Buffer);
    std::memcpy(m_Buffer, text.data(), std::min(text.size(), k_buffer_text_limit));
}

TForm1::RunState TForm1::run_state() const {
    if (m_Closed)
        return RunState::Closed;
    if (m_Halted && !m_InTick)
        return RunState::Halted;
    if (m_RunStarted)
        return RunState::Running;
    return m_Completed ? RunState::Completed : RunState::Idle;
}

void TForm1::BitBtn1Click(TObject* Sender) {
    m_Paused = false;
    BitBtn1->Enabled = false;
    if (std::string(m_Printer->Text).empty()) {
        Application->MessageBox(texts::no_printer_chosen(), texts::error_caption(), MB_OK | MB_ICONSTOP);
        BitBtn1->Enabled = true;
        return;
    }
    CGauge1->MaxValue = FileListBox1->Items->Count;
    // Each run's gauge counts its own files from zero.
    CGauge1->Progress = 0;
    m_Countdown = 0;
    m_NextFile = 0;
    m_RunStarted = true;
    m_Completed = false;
    m_Halted = false;
    m_BadTextReported = false;
    Timer1->Enabled = true;
}

bool TForm1::read_files_per_pass(std::int32_t& filesPerPass) {
    std::string text = Edit1->Text;
    try {
        filesPerPass = StrToInt(text);
        // No pass could ever end a run with none or fewer files in it.
        if (filesPerPass < 1)
            throw EConvertError("'" + text + "' is not a valid number of files per pass: it takes 1 or more");
    } catch (const EConvertError&) {
        // The same bad text fails every tick: shown once, so that the boxes do not pile up while
        // the operator corrects it.
        if (m_BadTextReported && text == m_ReportedBadText)
            return false;
        m_BadTextReported = true;
        m_ReportedBadText = text;
        throw;
    }
    m_BadTextReported = false;
    return true;
}

void TForm1::Timer1Timer(TObject* Sender) {
    if (m_InTick)
        return; // an earlier tick waits inside a pass or in the completion box
    FlagScope inTick(m_InTick);
    std::int32_t filesPerPass = 0;
    if (!read_files_per_pass(filesPerPass))
        return;
    if (m_Countdown == 0) {
        run_pass(filesPerPass);
        if (m_Closed)
            return;
    }
    if (FileListBox1->Items->Count == m_NextFile) {
        complete_run();
        return;
    }
    --m_Countdown;
    Label4->Caption = FormatDateTime("n:ss", m_Countdown / 86400.0);
}

void TForm1::run_pass(std::int32_t filesPerPass) {
    Timer1->Enabled = false;
    m_Halted = false;
    try {
        int count = FileListBox1->Items->Count;
        // In 64 bits: m_NextFile + N may lie beyond the 32-bit range.
        std::int64_t end = std::min<std::int64_t>(count, std::int64_t{m_NextFile} + filesPerPass);
        for (std::int64_t i = m_NextFile; i < end; ++i) {
            print_file(static_cast<int>(i));
            if (m_Closed)
                return; // the library is gone: nothing more of this pass
        }
        m_NextFile = static_cast<std::int32_t>(end);
    } catch (...) {
        m_Halted = true; // Timer1 stays disabled: the run halts at this pass
        throw;
    }
    m_Countdown = k_break_seconds;
    WriteLog((texts::break_prefix() + Label4->Caption + texts::break_suffix()).c_str());
    Timer1->Enabled = true;
}

void TForm1::print_file(int index) {
    Application->wait_while([this] { return m_Paused && !m_Closed; });
    if (m_Closed)
        return;
    std::string name = FileListBox1->Items->Strings[index];
    Label2->Caption = name;
    CGauge1->AddProgress(1);
    std::string path = DirectoryListBox1->Directory + "/" + name;
    FileListBox1->ItemIndex = index;

    // A path cut to the buffer would name another file: the file is left out and the log says so.
    if (path.size() > k_buffer_text_limit) {
        WriteLog((path + texts::not_printed_path_too_long()).c_str());
        return;
    }
    fill_buffer(path);
    long long size = measure_file(m_Buffer);
    // Without its size there is no wait for it, and the server could not read it either.
    if (size < 0) {
        WriteLog((path + texts::not_printed_unreadable()).c_str());
        return;
    }
    Wait->Interval = wait_for_size(size);
    // Checked before the workbook is opened, so that a halt leaves none open.
    std::string printer = m_Printer->Text;
    if (printer.size() > k_buffer_text_limit)
        throw Exception(texts::printer_name_too_long());

    if (!library_usable())
        return;
    Dll::OpenBook(m_Buffer);
    fill_buffer(printer);
    if (CheckBox1->Checked) {
        Dll::SetView(2);
        Dll::DragVPageBreak(-4161, 1);
    }
    Dll::Print(m_Buffer);
    m_Waiting = true;
    Wait->Enabled = true;
    Application->wait_while([this] { return m_Waiting && !m_Closed; });
    // Closed during the wait: the print request was made, so the file counts as printed, but the
    // library is gone and its workbook went with the session.
    if (library_usable())
        Dll::Close();
    WriteLog((path + texts::printed_suffix()).c_str());
}

void TForm1::WaitTimer(TObject* Sender) {
    m_Waiting = false;
    Wait->Enabled = false;
}

void TForm1::complete_run() {
    Application->MessageBox(texts::all_done(), texts::all_done_caption(), MB_OK | MB_ICONSTOP);
    WriteLog(texts::completed().c_str());
    Timer1->Enabled = false;
    Wait->Enabled = false;
    BitBtn1->Enabled = true;
    m_RunStarted = false;
    m_Completed = true;
}

void TForm1::BitBtn2Click(TObject* Sender) {
    // Outside a run there is nothing to pause: a resume would start a pass without Start's
    // printer check, or show the completion again.
    if (!m_RunStarted)
        return;
    if (m_Paused) {
        Timer1->Enabled = true;
        m_Paused = false;
        m_Halted = false; // a halted run resumes with the interrupted pass
        Label4->Caption = "";
    } else {
        Label4->Caption = texts::pause();
        Timer1->Enabled = false;
        m_Paused = true;
    }
}

void TForm1::FormClose(TObject* Sender, TCloseAction& Action) {
    if (m_Closed)
        return;
    m_Closed = true;
    Timer1->Enabled = false;
    Wait->Enabled = false;
    if (g_hDll != nullptr)
        Dll::CloseExcel();
    FreeDll();
}
