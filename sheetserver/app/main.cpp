// The spreadsheet server program: started by the automation runtime, one process per client
// object, it serves one Application until the client lets go.
#include <automation/server.h>
#include <oleauto/local_server.h>

int main(int argc, char** argv) {
    auto factory = sheetserver::automation::create_application_factory();
    return CoServeLocalServer(argc, argv, factory.get());
}
