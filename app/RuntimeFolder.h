#pragma once

// Started without XDG_RUNTIME_DIR (su, sudo, ssh -X, a cron job), Qt makes
// $TMPDIR/runtime-<user> for its runtime files and leaves it behind. The program then gives Qt
// a private folder of its own instead, and removes it when it ends: through main's end, a
// termination signal (which ends the event loop) and exit() (which Qt calls when the X
// server goes away). Only SIGKILL leaves it.
namespace RuntimeFolder {

// Call first in main, before the application object exists. Does nothing where
// XDG_RUNTIME_DIR is set, or where no folder can be made (Qt then does as before).
void provideIfMissing();

} // namespace RuntimeFolder
