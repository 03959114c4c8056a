// The client's proxy for one object of a local server: an IDispatch whose every call is one
// request to the server and one answer.
#pragma once

#include "client_connection.h"

#include "oleauto/interfaces.h"

#include <memory>

namespace oleauto::remoting {

// A new proxy (holding one reference that the caller owns) for the server's object `number`.
// The proxy counts its references here and tells the server once, when the count reaches zero.
// Null when memory runs out.
IDispatch* make_remote_object(std::shared_ptr<ClientConnection> connection, std::uint32_t number);

} // namespace oleauto::remoting
