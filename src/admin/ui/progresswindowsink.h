#pragma once
// The progress window of backups and restores: a sink that shows the progress form from any thread.
#include "admin/backupmgr.h"

namespace wdorn {

std::unique_ptr<TvlProgressSink> CreateProgressWindowSink();

} // namespace wdorn
