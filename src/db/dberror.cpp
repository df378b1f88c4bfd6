#include "db/dberror.h"

// The classes of dberror.h are complete in their header; this unit keeps the pair.
