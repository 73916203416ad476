#pragma once
// The console operations of writer mode 1 that run the ICP page without a
// window. Each returns 1 (done) or 0 (failed) and writes its console lines.
#include "app/AppContext.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"

namespace bw {

// Builds the ICP page of a console run from the process records.
IcpPageEnvironment MakeConsoleIcpEnvironment(AppContext& ctx);

// Runs one page command on the page's worker and waits until it has ended:
// sets the run mode and the command, starts the worker and stops it again;
// the worker's first pass takes the command and Stop waits for it. Returns
// the result of the command (1 done).
int RunPageCommand(CDialogWriterForU812ICPWriter& page, int runMode, int command);

int CheckConnection(AppContext& ctx, CDialogWriterForU812ICPWriter& page);
int PureRun(AppContext& ctx, CDialogWriterForU812ICPWriter& page);
// Compares the dongle's firmware with the bundled file; the update question
// gets its safe answer (No). 1 when the firmware is current.
int CheckFirmwareVersion(AppContext& ctx, CDialogWriterForU812ICPWriter& page);
int DoOperation(AppContext& ctx, CDialogWriterForU812ICPWriter& page);
// Fills the offline writer (run mode 2) from the offline files.
int DoOfflineOperation(AppContext& ctx, CDialogWriterForU812ICPWriter& page);
// Reads the chip (online) or the offline writer's storage back into a file
// (/Upload...): runs the page's upload command. 1 when the file holds what
// was read.
int UploadReadBack(AppContext& ctx, CDialogWriterForU812ICPWriter& page);

}  // namespace bw
