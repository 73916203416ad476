#pragma once
// The console operations of writer mode 1 for the UZW speech chips: single
// commands on the two wires or the one wire, the whole-resource and
// one-resource updates, the user data and where a resource lives. Each runs
// the ICP page's speech-chip helper on the calling thread, writes its console
// lines and returns 1 (done) or 0 (failed).
#include "app/AppContext.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"

namespace bw {

// The command-byte checks of /UZWCmdTwoWire and /UZWCmdOneWire, made before
// any device is touched: an opcode outside the command tables, or a two-wire
// command whose byte count is not its row's. Writes the refusal line; false
// refuses the command line.
bool CheckSpeechCommand(AppContext& ctx);

int SendSpeechCommandTwoWire(AppContext& ctx, CDialogWriterForU812ICPWriter& page);
int SendSpeechCommandOneWire(AppContext& ctx, CDialogWriterForU812ICPWriter& page);
int UpdateResource(AppContext& ctx, CDialogWriterForU812ICPWriter& page);
int UpdatePartialResource(AppContext& ctx, CDialogWriterForU812ICPWriter& page);
int UserDataCommand(AppContext& ctx, CDialogWriterForU812ICPWriter& page);
int GetResDataInfo(AppContext& ctx, CDialogWriterForU812ICPWriter& page);

}  // namespace bw
