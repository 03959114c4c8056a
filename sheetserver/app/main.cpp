// The spreadsheet server program: started by the automation runtime, one process per client
// object, it serves one Application until the client lets go.
#include <automation/server.h>
#include <oleauto/local_server.h>

#include <clocale>

int main(int argc, char** argv) {
    // Text files without a declared encoding are read in the locale's character set. Only the
    // character type is taken from the environment: numbers keep the "C" form everywhere.
    std::setlocale(LC_CTYPE, "");
    auto factory = sheetserver::automation::create_application_factory();
    return CoServeLocalServer(argc, argv, factory.get());
}
