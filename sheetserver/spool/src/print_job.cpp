// The CUPS job sequence for one PDF, after CUPS's own testdest print_file(): find the destination,
// create the job, start the one document, stream it, finish it.
//
// Everything goes over one connection to the scheduler that cupsServer() names, opened with a
// bound on the connect and on every wait for an answer. cupsConnectDest is not used: it follows
// the destination's printer-uri-supported, which names the scheduler as localhost on port 631,
// the wrong place for a scheduler listening on a socket of its own. The destinations listed by
// EnumPrintersA are all queues of this scheduler, so asking it directly reaches every one.
//
// The printer is first asked about with a request of our own: cupsGetNamedDest, when its question
// goes unanswered, asks again over libcups's default connection, which waits a minute and more.
#include "spool/print_job.h"

#include "cups_handles.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sheetserver::spool {

namespace {

constexpr size_t k_chunk_size = 64 * 1024;

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string where_the_spooler_is() {
    return "the print spooler (CUPS at " + quoted(cupsServer()) + ")";
}

// What the caller asked for, for messages before the destination is known.
std::string printer_named(const std::string& destination) {
    return destination.empty() ? std::string("the default printer") : "the printer " + quoted(destination);
}

std::string full_name(const cups_dest_t& destination) {
    std::string name = destination.name ? destination.name : "";
    if (destination.instance)
        name += std::string("/") + destination.instance;
    return name;
}

// Why a step that talked to the spooler failed: it did not answer in time, the connection broke,
// or it answered with a refusal.
model::Error spooler_failure(const BoundedConnection& connection, const std::string& printer,
                             const char* step, std::chrono::milliseconds timeout) {
    if (connection.timed_out())
        return model::Error{where_the_spooler_is() + " did not answer within " +
                            std::to_string(timeout.count()) + " ms while " + step + " for " + printer};
    if (int error = httpError(connection.get()); error != 0)
        return model::Error{"the connection to " + where_the_spooler_is() + " broke while " + step + " for " +
                            printer + ": " + std::strerror(error)};
    return model::Error{printer + " refused the job while " + step + ": " + cupsLastErrorString()};
}

bool failed(ipp_status_t status) {
    return status > IPP_STATUS_OK_EVENTS_COMPLETE;
}

// The destination's own settings that belong to a job (an instance's copies, say); its
// descriptive attributes stay behind, as lp leaves them.
void add_destination_settings(const cups_dest_t& destination, JobOptions& options) {
    for (int i = 0; i < destination.num_options; ++i) {
        const cups_option_t& option = destination.options[i];
        const char* name = option.name;
        if (std::strncmp(name, "printer-", 8) == 0 || std::strncmp(name, "marker-", 7) == 0 ||
            std::strcmp(name, "device-uri") == 0)
            continue;
        if (!options.has(name))
            options.set(name, option.value);
    }
}

enum class Lookup { found, not_known, failed };

// Asks the scheduler about a printer (or, for an empty name, for its default) over the bounded
// connection. *accepting is false when the printer says it refuses jobs.
Lookup look_up(http_t* http, const std::string& name, bool* accepting) {
    ipp_t* request = nullptr;
    if (name.empty()) {
        request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    } else {
        char uri[HTTP_MAX_URI];
        if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                             "/printers/%s", name.c_str()) < HTTP_URI_STATUS_OK)
            return Lookup::not_known;
        request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    }
    static const char* const k_wanted[] = {"printer-name", "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, k_wanted);
    ipp_t* response = cupsDoRequest(http, request, "/"); // frees the request
    ipp_status_t status = cupsLastError();
    Lookup found = Lookup::failed;
    if (response && !failed(status)) {
        found = Lookup::found;
        if (ipp_attribute_t* flag = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
            *accepting = ippGetBoolean(flag, 0) != 0;
    } else if (status == IPP_STATUS_ERROR_NOT_FOUND) {
        found = Lookup::not_known;
    }
    ippDelete(response);
    return found;
}

// Cancels a created job on a connection of its own: the one the failure happened on may be
// left mid-request. Best effort; the caller reports the failure that led here.
void cancel(cups_dest_t* destination, int job, std::chrono::milliseconds timeout) {
    if (auto connection = BoundedConnection::open(static_cast<int>(timeout.count())))
        (void)cupsCancelDestJob(connection->get(), destination, job);
}

} // namespace

model::Result<SubmittedJob> submit_pdf(const JobRequest& request, std::string_view pdf) {
    std::string asked = printer_named(request.destination);
    if (request.copies && *request.copies < 1)
        return model::Error{"cannot print " + std::to_string(*request.copies) + " copies on " + asked +
                            ": the number of copies must be 1 or more"};
    if (pdf.empty())
        return model::Error{"nothing to print on " + asked + ": the document is empty"};

    // Printer names cannot hold "/", so the first one starts the instance.
    std::string name = request.destination, instance;
    if (auto slash = name.find('/'); slash != std::string::npos) {
        instance = name.substr(slash + 1);
        name.resize(slash);
    }

    auto connection = BoundedConnection::open(static_cast<int>(request.timeout.count()));
    if (!connection)
        return model::Error{where_the_spooler_is() + " cannot be reached to print on " + asked + ": " +
                            cupsLastErrorString()};
    http_t* http = connection->get();

    auto not_known = [&] {
        if (request.destination.empty())
            return model::Error{"no printer was named and " + where_the_spooler_is() +
                                " has no default printer"};
        return model::Error{asked + " is not known to " + where_the_spooler_is()};
    };
    bool accepting = true;
    // No default on the scheduler may still be a default of the user's lpoptions: only a named
    // printer can be "not known" here.
    Lookup lookup = look_up(http, name, &accepting);
    if (lookup == Lookup::not_known && !name.empty())
        return not_known();
    if (lookup == Lookup::failed)
        return spooler_failure(*connection, asked, "looking the printer up", request.timeout);

    Destination destination(cupsGetNamedDest(http, name.empty() ? nullptr : name.c_str(),
                                             instance.empty() ? nullptr : instance.c_str()));
    if (!destination) {
        if (!connection->timed_out() && cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            return not_known();
        return spooler_failure(*connection, asked, "looking the printer up", request.timeout);
    }
    std::string printer = "the printer " + quoted(full_name(*destination));
    const char* listed =
        cupsGetOption("printer-is-accepting-jobs", destination->num_options, destination->options);
    if ((!name.empty() && !accepting) || (listed && std::strcmp(listed, "false") == 0))
        return model::Error{printer + " is not accepting jobs"};

    DestinationInfo info(cupsCopyDestInfo(http, destination.get()));
    if (!info)
        return spooler_failure(*connection, printer, "asking what the printer supports", request.timeout);

    JobOptions options;
    if (request.copies)
        options.set(CUPS_COPIES, std::to_string(*request.copies).c_str());
    options.set("multiple-document-handling", request.collate ? "separate-documents-collated-copies"
                                                              : "separate-documents-uncollated-copies");
    add_destination_settings(*destination, options);

    int job = 0;
    ipp_status_t created = cupsCreateDestJob(http, destination.get(), info.get(), &job, request.title.c_str(),
                                             options.count(), options.options());
    if (failed(created) || job <= 0) {
        if (created == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
            return model::Error{printer + " is not accepting jobs"};
        if (job > 0)
            cancel(destination.get(), job, request.timeout);
        return spooler_failure(*connection, printer, "creating the job", request.timeout);
    }

    // From here on a failure leaves a job behind unless it is cancelled.
    auto abandon = [&](const char* step) {
        model::Error error = spooler_failure(*connection, printer, step, request.timeout);
        cancel(destination.get(), job, request.timeout);
        return error;
    };
    if (cupsStartDestDocument(http, destination.get(), info.get(), job, request.title.c_str(),
                              CUPS_FORMAT_PDF, 0, nullptr, 1) != HTTP_STATUS_CONTINUE)
        return abandon("starting the document");
    for (size_t done = 0; done < pdf.size(); done += k_chunk_size) {
        size_t length = std::min(k_chunk_size, pdf.size() - done);
        if (cupsWriteRequestData(http, pdf.data() + done, length) != HTTP_STATUS_CONTINUE)
            return abandon("sending the document");
    }
    if (failed(cupsFinishDestDocument(http, destination.get(), info.get())))
        return abandon("finishing the document");
    return SubmittedJob{job, full_name(*destination)};
}

} // namespace sheetserver::spool
