#pragma once
// Exceptions of the database layer. They derive from the program's exception class, so that every
// handler of the program catches them; each carries the message shown to the operator.
#include "platform/vlexception.h"

namespace wdorn {

class EvlDbError : public Exception {
public:
    using Exception::Exception;
};

// The network-edition connection could not be opened when the connection module was created.
class EConnSqlServer : public EvlDbError {
public:
    using EvlDbError::EvlDbError;
};

} // namespace wdorn
