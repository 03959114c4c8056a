#include "run.h"

#include "atomic_output.h"
#include "command_line.h"
#include "output_paths.h"
#include "render_workbook.h"
#include "worker_processes.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

namespace sheetserver::pdf_tool {

namespace fs = std::filesystem;

namespace {

// The same file under two spellings ("a/../b.pdf", "b.pdf") is one output.
std::string comparable_path(const std::string& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? fs::path(path).lexically_normal().string() : canonical.string();
}

bool same_file(const std::string& first, const std::string& second) {
    std::error_code error;
    return fs::equivalent(first, second, error);
}

} // namespace

int run_sheetpdf(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& errors,
                 const std::function<model::DateTime()>& clock) {
    auto options = parse_command_line(arguments);
    if (!options) {
        errors << "sheetpdf: " << options.error().message << "\n";
        return k_exit_wrong_usage;
    }
    if (options->help) {
        out << usage_text();
        return k_exit_rendered;
    }
    auto target = output_target(options->output, options->inputs.size());
    if (!target) {
        errors << "sheetpdf: " << target.error().message << "\n";
        return k_exit_wrong_usage;
    }
    if (target->kind == OutputTarget::Kind::Folder) {
        std::error_code error;
        fs::create_directories(target->path, error);
        if (error || !fs::is_directory(target->path)) {
            errors << "sheetpdf: cannot make the output folder \"" << target->path
                   << "\": " << (error ? error.message() : "a file has that name") << "\n";
            return k_exit_some_failed;
        }
    }

    // What happens to each input, decided before any is rendered: its output, or why it is not made.
    struct Job {
        std::string input;
        std::string output;
        std::optional<std::string> failure;
    };
    std::vector<Job> jobs;
    jobs.reserve(options->inputs.size());
    // Which input each output is for, so that two inputs never overwrite each other's PDF.
    std::map<std::string, std::string> written_for;
    for (const std::string& input : options->inputs) {
        Job job{input, output_path_for(input, *target), std::nullopt};
        auto [earlier, first_time] = written_for.emplace(comparable_path(job.output), input);
        if (!first_time)
            job.failure = input + ": not rendered: its PDF \"" + job.output + "\" is the one of \"" +
                          earlier->second + "\" in this run";
        else if (same_file(input, job.output))
            job.failure = input + ": not rendered: the PDF would be written over the workbook itself";
        jobs.push_back(std::move(job));
    }

    // Messages are printed in the order of the inputs, each as soon as those before it are done.
    size_t next_report = 0;
    std::vector<bool> done(jobs.size(), false);
    int status = k_exit_rendered;
    auto finished = [&](size_t index, JobOutcome outcome) {
        // Every line names its file: the reader's messages start with the path, a crashed
        // worker's do not.
        if (outcome && !outcome->starts_with(jobs[index].input))
            outcome = jobs[index].input + ": " + *outcome;
        if (outcome && !jobs[index].failure)
            jobs[index].failure = std::move(outcome);
        done[index] = true;
        for (; next_report < jobs.size() && done[next_report]; ++next_report) {
            if (!jobs[next_report].failure)
                continue;
            std::string message = *jobs[next_report].failure;
            // One line per failed file, whatever the message holds.
            for (char& c : message)
                if (c == '\n' || c == '\r')
                    c = ' ';
            errors << message << std::endl;
            status = k_exit_some_failed;
        }
    };
    auto work = [&](size_t index) -> JobOutcome {
        const Job& job = jobs[index];
        if (job.failure)
            return job.failure;
        auto pdf = render_workbook_file(job.input, options->sheets, clock());
        if (!pdf)
            return pdf.error().message;
        if (auto written = write_file_atomically(job.output, *pdf); !written)
            return job.input + ": " + written.error().message;
        return std::nullopt;
    };
    const unsigned workers =
        options->jobs ? options->jobs : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    run_in_workers(jobs.size(), workers, work, finished);
    return status;
}

} // namespace sheetserver::pdf_tool
