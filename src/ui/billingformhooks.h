#pragma once
// Installs what the billing windows use of the shell: the look-up picker, the batch-value dialog and
// MDI children of the main window.
namespace wdorn {

void InstallBillingFormServices();

} // namespace wdorn
