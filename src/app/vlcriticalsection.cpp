#include "app/vlcriticalsection.h"

// QRecursiveMutex cannot fail to initialise, so the old "Failed initialize CriticalSection." error has
// no counterpart here.
